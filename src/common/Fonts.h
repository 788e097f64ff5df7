#pragma once
// Fonts of the windows, given as the Windows fonts they were laid out with.
#include <QFont>
#include <QString>

// A font of the family at a height in pixels.
QFont PixelFont(const QString &family, int pixels, bool bold = false);

// Where "新宋体" (NSimSun) and "黑体" (SimHei) are missing (Linux), the CJK
// font the install script brings stands in: it has the Chinese punctuation,
// and its Latin letters are narrow enough for the parameter captions to end
// before their fields. (The fallback the system would pick, a wide Latin
// face, runs them into the fields.)
void RegisterFontFallbacks();
