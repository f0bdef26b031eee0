/*
 * Opens a wagon log for a command, turning a TWagonLogError into a message and a null pointer.
 */
#include "OpenedLog.h"

#include "cli/Messages.h"

std::unique_ptr<TWagonLog> OpenWagonLogOrReport(const std::string& where, std::ostream& err)
{
    try {
        return OpenWagonLog(where);
    } catch (const TWagonLogError& error) {
        Report(err, where + ": " + error.what());
        return nullptr;
    }
}
