#include "admin/config/Glyphs.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QPixmap>

namespace admin::config::glyphs {

namespace {

constexpr int kSize = 24;

// An SVG drawing of 24 x 24 units, rendered by the image reader's SVG format.
QIcon fromSvg(const char* svg)
{
    QByteArray bytes(svg);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "svg");
    reader.setScaledSize(QSize(kSize, kSize));
    const QImage image = reader.read();
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

constexpr const char* kPrinter = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<rect x="7" y="3" width="10" height="7" fill="#fff" stroke="#000" stroke-width="1.2"/>
<rect x="3" y="9" width="18" height="8" rx="1.5" fill="#a0a0a0" stroke="#000" stroke-width="1.2"/>
<rect x="7" y="14" width="10" height="7" fill="#fff" stroke="#000" stroke-width="1.2"/>
<path d="M9 17h6M9 19h5" stroke="#000" stroke-width="1"/>
</svg>)";

constexpr const char* kStop = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<rect x="5" y="5" width="14" height="14" fill="#c81e1e" stroke="#780000" stroke-width="1.2"/>
</svg>)";

constexpr const char* kStart = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<path d="M6 4L20 12L6 20Z" fill="#28aa28" stroke="#005a00" stroke-width="1.2" stroke-linejoin="round"/>
</svg>)";

constexpr const char* kAbout = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<circle cx="12" cy="12" r="9" fill="#285ac8" stroke="#002878" stroke-width="1.2"/>
<circle cx="12" cy="7.5" r="1.5" fill="#fff"/>
<rect x="10.5" y="10.5" width="3" height="7.5" fill="#fff"/>
</svg>)";

// A board with its ports and its processor.
constexpr const char* kProgram = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<rect x="2" y="5" width="20" height="14" fill="#1e823c" stroke="#004600" stroke-width="1.2"/>
<path d="M4 16v3M6.4 16v3M8.8 16v3M11.2 16v3M13.6 16v3M16 16v3M18.4 16v3M20.8 16v3" stroke="#e6be3c" stroke-width="1.4"/>
<path d="M4 5v2.5M6.4 5v2.5M8.8 5v2.5M11.2 5v2.5M13.6 5v2.5M16 5v2.5M18.4 5v2.5M20.8 5v2.5" stroke="#e6be3c" stroke-width="1.4"/>
<rect x="8" y="9" width="8" height="5" fill="#000"/>
</svg>)";

constexpr const char* kExclamation = R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">
<path d="M12 2L22.5 21H1.5Z" fill="#fac800" stroke="#785000" stroke-width="1.2" stroke-linejoin="round"/>
<rect x="10.8" y="8" width="2.4" height="7" fill="#000"/>
<circle cx="12" cy="17.9" r="1.4" fill="#000"/>
</svg>)";

} // namespace

QIcon printer() { return fromSvg(kPrinter); }
QIcon stopService() { return fromSvg(kStop); }
QIcon startService() { return fromSvg(kStart); }
QIcon about() { return fromSvg(kAbout); }
QIcon program() { return fromSvg(kProgram); }
QIcon exclamation() { return fromSvg(kExclamation); }

} // namespace admin::config::glyphs
