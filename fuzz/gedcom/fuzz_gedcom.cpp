// Any bytes as a GEDCOM file for the line reader.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kel/io/gedread.h"
#include "support/fuzzsupport.h"

namespace {

// Touches every text it is given, so that a text that is not whole shows.
class Sink : public KelGedcomHandler, public KelGedcomIndividualHandler {
public:
    std::size_t total = 0;
    int records = 0;
    int cancelAt = -1;

    void take(const std::string& s) { total += s.size(); }
    void take(const KelGedcomFields& f) {
        // Codes must lie in 0 to maxCode. Adding the low bit of each character forces a read of
        // every one, where the size alone would not touch the text.
        for (int c : f.codes()) {
            if (c < 0 || c > KelGedcomFields::maxCode) std::abort();
            for (wchar_t w : f.get(c))
                total += static_cast<std::size_t>(w) & 1;
        }
    }

    void begin() override {}
    void end() override {}
    void submitter(const std::string& id, const KelGedcomFields& f) override {
        take(id);
        take(f);
    }
    // Hands out this same object as the handler while records is even and null while it is odd.
    // The counting is done in isCancelled(), so both answers come up as the reader goes on.
    KelGedcomIndividualHandler* newIndividual(const std::string& id) override {
        take(id);
        return (records & 1) ? nullptr : this;
    }
    void header(const KelGedcomFields& f) override { take(f); }
    void familyEvent(const std::string& h, const std::string& w, const std::string& tag,
                     const KelGedcomFields& f) override {
        // An event with h or w empty must not get here; child() makes no such check.
        if (h.empty() || w.empty()) std::abort();
        take(tag);
        take(f);
    }
    void child(const std::string& fam, const std::string& h, const std::string& w,
               const std::string& c, const KelGedcomFields& f) override {
        take(fam + h + w + c);
        take(f);
    }
    void adoption(const std::string& id, const std::string& fam, const std::string& adopter,
                  const KelGedcomFields& f) override {
        take(id + fam + adopter);
        take(f);
    }
    // Compares before counting: a 9-byte input that starts with C sets cancelAt to 9 % 7 = 2,
    // which answers true on the third call and false on the ones around it. The default -1 is not
    // met, as records counts up from 0.
    bool isCancelled() override { return records++ == cancelAt; }
    void event(const std::string& tag, const KelGedcomFields& f) override {
        if (tag != "BIRT" && tag != "DEAT" && tag != "TITL") std::abort();
        take(f);
    }
    void fields(const KelGedcomFields& f) override { take(f); }
    void property(const std::string& name, const std::wstring& value) override {
        total += value.size();
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzQuiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Sink sink;
    // A byte of the input decides when the handler cancels, so that the
    // cancelled path is fuzzed too.
    if (size > 0 && data[0] == 'C') sink.cancelAt = size % 7;
    const bool ok = readGedcom(fuzzWriteFile(data, size, ".ged"), &sink);
    // Makes the result depend on total, so that the sums in the sink stay in use; it is 0 unless
    // total is the largest size_t.
    return ok && sink.total == static_cast<std::size_t>(-1);
}
