#include "qycore/messenger.h"

#include "qycore/qyxml.h"

#include <atomic>
#include <iostream>

namespace {

std::atomic<KelMessenger*> g_current{nullptr};

KelConsoleMessenger& consoleMessenger() {
    // Never destroyed: reports may come from static destructors.
    static auto* m = new KelConsoleMessenger;
    return *m;
}

// One non-blank character from the standard input; end of input is a no.
bool readYes() {
    char c = 0;
    if (!(std::cin >> c)) return false;
    return c == 'y';
}

}  // namespace

KelMessenger* KelMessenger::instance() {
    KelMessenger* m = g_current.load(std::memory_order_acquire);
    if (m) return m;
    KelMessenger* console = &consoleMessenger();
    // Another thread may have installed one meanwhile; keep that one.
    if (g_current.compare_exchange_strong(m, console, std::memory_order_acq_rel)) return console;
    return m;
}

KelMessenger* KelMessenger::setInstance(KelMessenger* m) {
    return g_current.exchange(m, std::memory_order_acq_rel);
}

void KelConsoleMessenger::message(const std::string& text) {
    std::cout << text << std::endl;
}

void KelConsoleMessenger::warning(const std::string& text) {
    std::cerr << text << std::endl;
}

void KelConsoleMessenger::error(const std::string& text) {
    std::cerr << text << std::endl;
}

bool KelConsoleMessenger::ask(const std::string& question) {
    std::cerr << question << std::endl;
    std::cerr << "(y/n): " << std::flush;
    return readYes();
}

bool KelConsoleMessenger::askW(const std::wstring& question) {
    // Wide and narrow output do not mix on one C stream, so the question goes
    // out as UTF-8 through the narrow one.
    std::cerr << QyXml::wideToUtf8(std::wstring_view(question)) << std::endl;
    std::cerr << "(y/n): " << std::flush;
    return readYes();
}
