// qlpc: the driver service with the PCI-scan start-up.

#include "driver/service/DaemonMain.h"

int main(int argc, char** argv)
{
    using namespace platform::kernel::host::daemon;
    return runDaemon(DriverModel::PciScan, argc, argv);
}
