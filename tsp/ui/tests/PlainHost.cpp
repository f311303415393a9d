// A plain program that has no QApplication: it loads libQLTSPUI.so as TAPI's client would and
// calls TUISPI_lineConfigDialog twice (its relay answers provider 2, line base 2, 24 lines), then
// says what it found: the results, whether one QApplication was made on its thread, its locale.

#include <QApplication>
#include <QThread>

#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/base/DynamicLibrary.h"
#include "platform/tapi/Tuispi.h"

namespace {

LONG relay(DWORD_PTR, DWORD, LPVOID block, DWORD size)
{
    auto* bytes = static_cast<uint8_t*>(block);
    if (size != 308 || bytes[88] != 1)
        return 0;
    bytes[8] = 2;  // provider 2
    bytes[12] = 2; // line base 2
    bytes[92] = 24;
    return 0;
}

} // namespace

int main()
{
    auto library = platform::base::DynamicLibrary::load("QLTSPUI.dll");
    if (!library) {
        std::printf("cannot load: %s\n", platform::base::DynamicLibrary::lastLoadError().c_str());
        return 1;
    }
    // Kept to the process's end, as TAPI's client keeps a UI library: the library keeps its
    // application object and windows' state until then.
    static auto* kept = new platform::base::DynamicLibrary(std::move(*library));
    auto dialog = kept->function<LONG(TUISPIDLLCALLBACK, DWORD, HWND, LPCWSTR)>("TUISPI_lineConfigDialog");
    if (!dialog)
        return 1;
    if (QCoreApplication::instance())
        return 2;
    const LONG first = (*dialog)(relay, 5, nullptr, u"tapi/line");
    QCoreApplication* made = QCoreApplication::instance();
    const LONG second = (*dialog)(relay, 5, nullptr, u"tapi/line");
    std::printf("results %d %d\n", static_cast<int>(first), static_cast<int>(second));
    if (made && made == QCoreApplication::instance() && made->thread() == QThread::currentThread() &&
        qobject_cast<QApplication*>(made))
        std::printf("one application, made on the calling thread\n");
    const char* locale = std::setlocale(LC_ALL, nullptr);
    std::printf("locale %s\n", locale ? locale : "?");
    return 0;
}
