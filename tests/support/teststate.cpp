// The put-back of teststate.h. It is built into every test program; the
// KEL_TEST_* definitions (tests/CMakeLists.txt) say which layers the program
// builds on, and so what there is to put back.
#include "support/teststate.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "qycore/messenger.h"
#include "qycore/qyio.h"

#if KEL_TEST_NOX
#include "noxcore/noxenv.h"
#endif
#if KEL_TEST_FRAMEWORK
#include "noxcore/framework/nox.h"
#include "noxcore/framework/xentryrep.h"
#endif
#if KEL_TEST_LANG
#include "kel/lang/kdict.h"
#include "kel/lang/klocale.h"
#include "kel/lang/kmlstr.h"
#endif
#if KEL_TEST_TIME
#include "kel/time/kfrench.h"
#include "kel/time/kgcal.h"
#include "kel/time/kindian.h"
#include "kel/time/tslevel.h"
#endif
#if KEL_TEST_MODEL
#include "kel/model/guictx.h"
#include "kel/model/kapp.h"
#include "kel/model/services.h"
#endif
#if KEL_TEST_WIDGETS
#include <QSettings>
#include <QStandardPaths>

#include "kel3/common/shellservices.h"
#endif

extern char** environ;

namespace kel_test_support {
namespace {

std::vector<std::function<void()>>& setUps() {
    static std::vector<std::function<void()>> list;
    return list;
}

using Environment = std::map<std::string, std::string>;

Environment currentEnvironment() {
    Environment variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string text = *entry;
        const std::size_t equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    return variables;
}

void restoreEnvironment(const Environment& wanted) {
    for (const auto& [name, value] : currentEnvironment())
        if (!wanted.count(name)) ::unsetenv(name.c_str());
    for (const auto& [name, value] : wanted)
        ::setenv(name.c_str(), value.c_str(), 1);
}

// What the program had once its environments were set up: the state every
// case is put back to.
struct Start {
    std::filesystem::path folder;
    Environment environment;
    mode_t mask = 022;
    KelMessenger* messenger = nullptr;
#if KEL_TEST_MODEL
    KelApplicationServices services;
#endif
#if KEL_TEST_WIDGETS
    KelShellServices* shellServices = nullptr;
#endif
};

Start taken() {
    Start start;
    std::error_code error;
    start.folder = std::filesystem::current_path(error);
    start.environment = currentEnvironment();
    start.mask = ::umask(022);
    ::umask(start.mask);
    start.messenger = KelMessenger::instance();
#if KEL_TEST_MODEL
    start.services = kelServices();
#endif
#if KEL_TEST_WIDGETS
    start.shellServices = KelShellServices::setInstance(nullptr);
    KelShellServices::setInstance(start.shellServices);
#endif
    return start;
}

// The higher layers first: the models go before the languages their texts
// are in, and nothing that goes may tell a messenger of the case.
void putBack(const Start& start) {
    KelMessenger::setInstance(start.messenger);
#if KEL_TEST_WIDGETS
    KelShellServices::setInstance(start.shellServices);
    KelQtShellServices::setStartDirectory(QString());
#endif
#if KEL_TEST_MODEL
    // With the models go the property manager, the view caches and what the
    // file layer keeps; the display context outlives them.
    KelApplication::destroyAll();
    KelGuiContext::deleteInstance();
    kelServices() = start.services;
#endif
#if KEL_TEST_LANG
    KelDictionaryRepository::getInstance()->clear();
#endif
#if KEL_TEST_TIME
    // Their names hold the ids of the languages that go next.
    GTimeScaleLevel::deleteLevels();
    KelGregorianCalendar::deleteInstance();
    KelJulianCalendar::deleteInstance();
    KelFrenchCalendar::deleteInstance();
    KelIndianCalendar::deleteInstance();
#endif
#if KEL_TEST_LANG
    KelLanguageRegistry::deleteInstance();
    KelLocale::reset();
#endif
#if KEL_TEST_FRAMEWORK
    // A later start of the framework opens its trace files again.
    Nox::closeTraceFiles();
    NoxXEntryRepository::deleteAll();
#endif
#if KEL_TEST_NOX
    closeNoxLog();
#endif
    QYIO::close();
    restoreEnvironment(start.environment);
    ::umask(start.mask);
    std::error_code error;
    std::filesystem::current_path(start.folder, error);
    if (error) {
        // Every case after it would run somewhere else.
        std::fprintf(stderr, "cannot return to %s: %s\n", start.folder.c_str(),
                     error.message().c_str());
        std::abort();
    }
#if KEL_TEST_WIDGETS
    // Where a program that was given no folder keeps its settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
#endif
}

class TestState : public ::testing::EmptyTestEventListener {
public:
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest&) override { start_ = taken(); }
    void OnTestStart(const ::testing::TestInfo&) override {
        for (const auto& setUp : setUps())
            setUp();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { putBack(start_); }

private:
    Start start_;
};

const bool kListening = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new TestState);
    return true;
}();

}  // namespace

bool everyCaseStartsWith(std::function<void()> setUp) {
    setUps().push_back(std::move(setUp));
    return true;
}

}  // namespace kel_test_support
