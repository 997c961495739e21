#pragma once
// The window's two faces, taken from what is installed: the preferred family when it is
// there, then the installed fonts that carry Chinese, so every caption renders.
#include <QFont>

namespace vorlix {

QFont TahomaFont();  // controls and the list
QFont SongtiFont();  // labels and the two big buttons

}  // namespace vorlix
