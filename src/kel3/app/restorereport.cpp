/*
 * Stands in as the current messenger while a workspace is restored, logging each report and
 * collecting all but import summaries as single lines. Questions bypass the collection and go
 * straight to the messenger that was current before. At the end, tell() reinstates that messenger
 * and sends the collected lines as one text.
 */
#include "kel3/app/restorereport.h"

#include <algorithm>

#include "kel/io/gedreport.h"
#include "qycore/qydate.h"
#include "qycore/qyio.h"

namespace {

// One line of the message for a report of several lines.
std::string oneLine(const std::string& text) {
    constexpr std::size_t kLongest = 300;
    std::string line;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            // A run of breaks gives one space, and leading breaks give none: "a\r\nb" becomes "a
            // b".
            if (!line.empty() && line.back() != ' ') line += ' ';
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    if (line.size() > kLongest) {
        // The limit counts bytes. If a two-byte character fills bytes 299 and 300, cut steps back
        // to 299 and the character is dropped whole.
        std::size_t cut = kLongest;
        // Not inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        line = line.substr(0, cut) + "...";
    }
    return line;
}

}  // namespace

KelRestoreReport::KelRestoreReport(const std::string& workspacePath) : path(workspacePath) {
    previous = KelMessenger::setInstance(this);
    installed = true;
}

KelRestoreReport::~KelRestoreReport() {
    // After tell() the previous messenger is already back, so it must not be set a second time.
    if (installed) KelMessenger::setInstance(previous);
}

void KelRestoreReport::gather(const std::string& text, bool isError) {
    *QYIO::log() << QyDateTime(false) << ": RESTORE: " << text << endl;
    // The user saw the import's summary when importing the file; a restore
    // only logs it again.
    if (KelGedcomReport::isSummary(text)) return;
    items.push_back(oneLine(text));
    anyError = anyError || isError;
}

void KelRestoreReport::message(const std::string& text) {
    gather(text, false);
}

void KelRestoreReport::warning(const std::string& text) {
    gather(text, false);
}

void KelRestoreReport::error(const std::string& text) {
    gather(text, true);
}

bool KelRestoreReport::askW(const std::wstring& question) {
    // With no earlier messenger the answer is false, as for Cancel.
    return previous ? previous->askW(question) : false;
}

bool KelRestoreReport::ask(const std::string& question) {
    return previous ? previous->ask(question) : false;
}

void KelRestoreReport::tell() {
    if (installed) {
        // This must precede the instance() call below, or the text would come back to gather() as
        // another item.
        KelMessenger::setInstance(previous);
        installed = false;
    }
    if (items.empty()) return;
    std::string text = "The workspace " + path + " could not be restored in full (" +
                       std::to_string(items.size()) + (items.size() == 1 ? " report" : " reports") +
                       "):";
    // With 12 items, 10 are listed and the last line says "and 2 more."
    const std::size_t listed = std::min(items.size(), kListed);
    for (std::size_t i = 0; i < listed; ++i)
        text += "\n- " + items[i];
    if (items.size() > listed)
        text += "\n- and " + std::to_string(items.size() - listed) + " more.";
    text += "\nThe log lists each of them.";
    KelMessenger* to = KelMessenger::instance();
    if (anyError)
        to->error(text);
    else
        to->warning(text);
}
