namespace vorlix {}
