// qlpc_wdm: the driver service with the Plug and Play start-up, installed as the alternative
// program of the service `qlpc`.

#include "driver/service/DaemonMain.h"

int main(int argc, char** argv)
{
    using namespace platform::kernel::host::daemon;
    return runDaemon(DriverModel::PlugAndPlay, argc, argv);
}
