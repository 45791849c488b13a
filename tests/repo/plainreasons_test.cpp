// A file that cannot be read, given as a database, property definitions,
// geographic data or a dictionary: the user is told which file and why, and
// nothing waits for a named pipe or reads a device forever.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

#include "kel/gis/gisdb.h"
#include "kel/io/repository.h"
#include "kel/lang/kdict.h"
#include "kel/model/dbinst.h"
#include "kel/model/propmgr.h"
#include "support/inchild.h"
#include "support/recmessenger.h"
#include "support/tempdir.h"

namespace {

struct Reader {
    const char* what;
    std::function<bool(const std::string&)> read;
};

const Reader kReaders[] = {
    {"database",
     [](const std::string& path) {
         KelDatabaseInstance database("", 3);
         database.setPath(path);
         return KelRepository::instance()->read(database);
     }},
    {"property definitions",
     [](const std::string& path) {
         KelPropertyManager definitions;
         return definitions.load(path);
     }},
    {"geographic data",
     [](const std::string& path) {
         GISDbInstance shapes;
         return shapes.read(path);
     }},
    {"dictionary",
     [](const std::string& path) {
         KelDictionary dictionary;
         return dictionary.load(path);
     }},
};

class PlainReasons : public ::testing::Test {
protected:
    TempDir dir;
};

TEST_F(PlainReasons, EachReaderSaysWhichFileAndWhy) {
    const std::string fifo = dir.file("pipe.zrk");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir.file("folder.zrk");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    struct Target {
        std::string path;
        const char* reason;
    } const targets[] = {
        {dir.file("missing.zrk"), "No such file or directory"},
        {folder, "it is a folder"},
        {fifo, "it is a named pipe"},
        {"/dev/zero", "it is a device"},
    };
    for (const Reader& reader : kReaders) {
        for (const Target& target : targets) {
            const std::string where = std::string(reader.what) + ", " + target.path;
            // In a child first: a reader that waits for a writer to the pipe,
            // or reads the device on and on, fails here instead of hanging.
            ASSERT_TRUE(endsInTime(
                [&] {
                    RecordingMessenger quiet;
                    return !reader.read(target.path);
                },
                20))
                << where;
            RecordingMessenger messenger;
            EXPECT_FALSE(reader.read(target.path)) << where;
            ASSERT_EQ(messenger.errors.size(), 1u) << where;
            const std::string& told = messenger.errors.front();
            EXPECT_NE(told.find(target.path), std::string::npos) << where << ": " << told;
            EXPECT_NE(told.find(target.reason), std::string::npos) << where << ": " << told;
            EXPECT_EQ(told.find("primary document entity"), std::string::npos) << where;
        }
    }
}

}  // namespace
