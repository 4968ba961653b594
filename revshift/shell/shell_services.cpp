/*
 * Keeps the one set of shell callbacks, starting with do-nothing ones so that calls work before
 * any are installed.
 */
#include "revshift/shell/shell_services.h"

namespace revshift {

namespace {
void quietMessage(const char*) {}
int noCancel() { return 0; }
void nothing() {}

ShellServices installed{quietMessage, noCancel, nothing};
}  // namespace

void installShellServices(const ShellServices& services) { installed = services; }

const ShellServices& shellServices() { return installed; }

}  // namespace revshift
