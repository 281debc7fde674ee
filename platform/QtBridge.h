#pragma once
// Conversions between the toolkit's types and Qt's; used inside platform/ only.
#include <QColor>
#include <QFont>
#include <QString>
#include <string>

#include "platform/Graphics.h"

inline QColor toQColor(TColor c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c)); }
inline TColor fromQColor(const QColor& c) { return RGBColor(c.red(), c.green(), c.blue()); }
inline QString toQString(const std::string& s) { return QString::fromStdString(s); }
inline std::string fromQString(const QString& s) { return s.toStdString(); }

// The family actually used for a font name: the name itself when installed,
// otherwise a common sans font.
QString familyFor(const std::string& name);
QFont toQFont(const TFont& font);
