// Stands in for the system's tasklist in the client-check tests: found first by CreateProcessW's
// search because it lies beside the test program. It records how it was started and answers with
// what the test chose:
//   MORVANE_TASKLIST_RECORD   file that receives its arguments (each ended by a NUL), then the
//                             bytes it could read from its standard input
//   MORVANE_TASKLIST_LISTING  file whose bytes it writes to standard output
//   MORVANE_TASKLIST_ERRORS   text it writes to standard error
//   MORVANE_TASKLIST_STATUS   its exit status
#include <string>

#include "helper_io.hpp"

using namespace morvane::helpers;

int main() {
    const std::string input = read_all(GetStdHandle(STD_INPUT_HANDLE));
    write_file(environment_value(L"MORVANE_TASKLIST_RECORD"), nul_ended(arguments()) + "stdin=" + input);
    write_to(STD_OUTPUT_HANDLE, read_file(environment_value(L"MORVANE_TASKLIST_LISTING")));
    write_to(STD_ERROR_HANDLE, utf8(environment_value(L"MORVANE_TASKLIST_ERRORS")));
    const std::wstring status = environment_value(L"MORVANE_TASKLIST_STATUS");
    return status.empty() ? 0 : std::stoi(status);
}
