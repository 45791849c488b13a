/*
 * Keeps the one set of services that a program's upper layers fill in, and raises an error for a
 * missing one.
 */
#include "kel/model/services.h"

#include <string>

#include "qycore/qyexcept.h"

KelApplicationServices& kelServices() {
    static KelApplicationServices services;
    return services;
}

void kelServiceNotInstalled(const char* service, const char* file, long line) {
    const std::string text =
        std::string("The file services are not installed (no ") + service + ").";
    qyThrow(QyException::NO_IMPL, text.c_str(), file, line);
}
