// placeholder so the folder's library exists until its code lands
namespace vorlix {}
