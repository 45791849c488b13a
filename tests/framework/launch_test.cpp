/*
 * Checks how entries get their types from records in an ini file, which commands those types
 * bring, and how a chosen program is started and its answer read. Type records are tried against
 * entries first, then app.ini ties command names to types, and last NoxLaunch runs small shell
 * scripts written into the temporary folder. A script answers through nox_launch_stdin.log in the
 * current directory, which a waiting launch splits by its pattern into variables. Configuration
 * files must be on disk before the object that reads them is made or reset.
 */
#include "fwtest.h"
#include "noxcore/framework/launcher.h"
#include "noxcore/framework/pdirs.h"
#include "noxcore/framework/typeman.h"
#include "noxcore/framework/xentry.h"
#include "noxcore/framework/nox.h"

#include <filesystem>

namespace {

class TypeLaunchTest : public FwTest {
protected:
    // The objects behind Nox are static and outlive a test, so they are released here; otherwise
    // the next test would meet settings read from a folder that is gone.
    void TearDown() override { Nox::shutdown(); }
    // The entry lives in repository "t" only; no file of that name is needed on disk to find its
    // type.
    NoxXEntry* entry(const std::string& name) {
        return NoxXEntryRepository::getRepository("t")->add(name, nullptr);
    }
    // The interpreter line has to come first and the execute bit has to be set, as the system
    // refuses to start the file without either.
    std::string script(const std::string& name, const std::string& body) {
        const std::string path = write(name, "#!/bin/sh\n" + body);
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
};

TEST_F(TypeLaunchTest, TypesByExtensionAndSubTypes) {
    // a.jpg meets both image records: getType answers with the top-level image, getTypes with the
    // narrower image.jpeg. b.PNG meets only the top-level one, so getTypes falls back to image. It
    // also shows that the [= comparison ignores case.
    write("type.ini",
          "doc \"$Ext = txt\"\n"
          "image \"$Ext [= jpg or $Ext [= png\"\n"
          "image.jpeg \"$Ext [= jpg\"\n");
    NoxTypeManager types("type.ini");
    // One list serves all cases, so the empty result for d.bin also proves that getTypes drops
    // what c.txt left in it.
    std::list<std::string> found;
    const struct {
        const char* name;
        const char* type;
        std::list<std::string> types;
    } cases[] = {{"a.jpg", "image", {"image.jpeg"}},
                 {"b.PNG", "image", {"image"}},
                 {"c.txt", "doc", {"doc"}},
                 {"d.bin", "<no-type>", {}}};
    for (const auto& c : cases) {
        NoxXEntry* e = entry(c.name);
        EXPECT_EQ(types.getType(*e), c.type) << c.name;
        types.getTypes(*e, found);
        EXPECT_EQ(found, c.types) << c.name;
    }
    // Only the top-level records count here, doc and image; image.jpeg hangs below image.
    EXPECT_EQ(types.getEntryTypes().size(), 2u);
}

TEST_F(TypeLaunchTest, LaterTopLevelRecordWipesItsSubTypes) {
    // Both records have the same condition, so only their order in the file can explain why
    // image.jpeg is not found.
    write("type.ini", "image.jpeg \"$Ext = jpg\"\nimage \"$Ext = jpg\"\n");
    NoxTypeManager types("type.ini");
    std::list<std::string> found;
    types.getTypes(*entry("a.jpg"), found);
    EXPECT_EQ(found, (std::list<std::string>{"image"}));
    // Sub-types of a type that has no record of its own are never reached.
    write("type2.ini", "video.mp4 \"$Ext = mp4\"\n");
    // The list still holds image from the call above, so an empty result means that it was cleared
    // and that video.mp4 was not reached.
    types.reset("type2.ini");
    types.getTypes(*entry("v.mp4"), found);
    EXPECT_TRUE(found.empty());
    {
        ErrCapture err;
        // A file that cannot be opened is reported, and the records of the earlier file are
        // dropped all the same.
        types.reset("missing.ini");
        EXPECT_TRUE(err.contains("Cannot open file: missing.ini"));
    }
    EXPECT_TRUE(types.getEntryTypes().empty());
}

TEST_F(TypeLaunchTest, CommandsOfTheEntryTypes) {
    const std::string pics = mkdir("pics");
    write("pics/a.jpg");
    write("conf/type.ini", "image \"$Ext = jpg\"\nimage.jpeg \"$Ext = jpg\"\n");
    write("conf/app.ini",
          "view image.jpeg \"\" /bin/true \"\"\n"
          "edit image \"the editor\" /bin/true \"\"\n"
          "view image.jpeg \"second\" /bin/false \"\"\n"
          "show image.jpeg \"\" /bin/true \"$a\"\n");
    write("conf/pref.ini", "TraceLevel SILENT\n");
    // Without an initialised framework there is no entry to find.
    {
        ErrCapture err;
        std::list<NoxLauncherCommand> commands;
        // The file does exist on disk; it is unknown because entries are looked up in the
        // directory set, which init has yet to build.
        Nox::getLauncher()->getCommands(pics + "/a.jpg", commands);
        EXPECT_TRUE(commands.empty());
        EXPECT_TRUE(err.contains("Unknown entry."));
    }
    mkdir("trace");
    Nox::init();
    // Puts a.jpg into the set, so that its path now leads to an entry with types.
    Nox::getPhysicalDirs()->addPhysicalDirectory(pics, false, false);
    std::list<NoxLauncherCommand> commands;
    Nox::getLauncher()->getCommands(pics + "/a.jpg", commands);
    std::list<std::string> names;
    for (const auto& c : commands)
        names.push_back(c.name);
    // a.jpg has the type image.jpeg, so edit, which belongs to image, is not offered. view stands
    // twice in app.ini but comes once, and the names are sorted.
    EXPECT_EQ(names, (std::list<std::string>{"show", "view"}));
    // Of two lines with the same name and type the later one wins, here the one with the note
    // "second".
    EXPECT_EQ(Nox::getLauncher()->getCommand("view").note, "second");
    EXPECT_EQ(Nox::getLauncher()->getCommands().count(""), 0u);
    ErrCapture err;
    NoxLaunchVariables vars;
    EXPECT_FALSE(Nox::getLauncher()->launch("nothing", vars));
    EXPECT_TRUE(err.contains("No command for name: nothing"));
    EXPECT_TRUE(err.contains("No command for the given type and name."));
}

TEST_F(TypeLaunchTest, LaunchPassesTheEntryAsOneArgument) {
    const std::string out = tmp().file("args.txt");
    // The script sleeps so that a launch that does not wait returns well before the output exists.
    // It writes to a .part file and renames it, so whoever sees args.txt sees it whole. The first
    // line is the argument count, the second the argument itself.
    const std::string prog =
        script("show.sh",
               "sleep 0.2\n"
               "printf '%s\\n' \"$#\" \"$1\" > '" +
                   out +
                   ".part'\n"
                   "mv '" +
                   out + ".part' '" + out +
                   "'\n"
                   "printf '\"%s arguments\"\\tsecond\\n' \"$#\" > nox_launch_stdin.log\n");
    // The leading dash, blanks and both kinds of quotes would split or change the name if it
    // passed through a shell unquoted.
    const std::string name = "-x \"My Pic\" 'a'.jpg";
    // Blocking: the call waits for the program, then reads its results.
    NoxLaunch blocking{prog, "$first\t$second $"};
    NoxLaunchVariables vars{{"entry", name}};
    // Old content that the launch must not take for the program's answer.
    write("nox_launch_stdin.log", "stale stale stale\n");
    ASSERT_TRUE(blocking.launch(vars));
    EXPECT_EQ(readFile(out), "1\n" + name + "\n");
    // The script printed "1 arguments" in double quotes, a tab and second: the quotes keep the
    // blank inside the first value and are not part of it.
    EXPECT_EQ(vars["first"], "1 arguments");
    EXPECT_EQ(vars["second"], "second");
    EXPECT_EQ(vars[""], "");

    // Not blocking: the call returns at once and the program runs on.
    std::filesystem::remove(out);
    // An empty result pattern is what makes the launch return without waiting.
    NoxLaunch background{prog, ""};
    NoxLaunchVariables none{{"entry", name}};
    ASSERT_TRUE(background.launch(none));
    // Nothing is read back, so the map still holds just the entry it was given.
    EXPECT_EQ(none.size(), 1u);
    EXPECT_FALSE(fileExists(out.c_str()));
    ASSERT_TRUE(eventually([&] { return fileExists(out.c_str()); }));
    EXPECT_EQ(readFile(out), "1\n" + name + "\n");

    NoxLaunchVariables empty;
    ErrCapture err;
    EXPECT_FALSE((NoxLaunch{"", ""}.launch(empty)));
    EXPECT_TRUE(err.contains("No command."));
    EXPECT_FALSE((NoxLaunch{tmp().file("absent"), ""}.launch(empty)));
    // The map was passed in empty; launch puts the key entry into it even though the program does
    // not start.
    EXPECT_EQ(empty.count("entry"), 1u);
}

TEST_F(TypeLaunchTest, LaunchThatCannotStartOrWritesNoResult) {
    NoxLaunchVariables vars{{"entry", "a.jpg"}};
    // Four ways to fail at the start: no such file, a script without the execute bit, an
    // executable without an interpreter line, and a directory.
    const std::string plain = write("plain.sh", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(
        plain, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string noShebang = write("noshebang", "echo hello > ran.txt\n");
    std::filesystem::permissions(noShebang, std::filesystem::perms::owner_all);
    for (const std::string& prog : {tmp().file("absent"), plain, noShebang, mkdir("adir")}) {
        ErrCapture err;
        EXPECT_FALSE((NoxLaunch{prog, "$out"}.launch(vars))) << prog;
        EXPECT_TRUE(err.contains("Failed launching process " + prog)) << prog << err.text();
        // A failed start leaves the result variable unset rather than empty.
        EXPECT_EQ(vars.count("out"), 0u) << prog;
    }
    // The text without an interpreter line must not be handed to a shell as a fallback, which
    // would have made ran.txt.
    EXPECT_FALSE(fileExists("ran.txt"));

    // A program whose path holds blanks and quotes runs as it is named.
    const std::string odd = script("my \"odd\" prog.sh", "printf 'ok\\n' > nox_launch_stdin.log\n");
    ASSERT_TRUE((NoxLaunch{odd, "$out"}.launch(vars)));
    EXPECT_EQ(vars["out"], "ok");

    // A waited-for program that writes no results gives empty values, not
    // those of an earlier launch.
    const std::string quiet = script("quiet.sh", "exit 0\n");
    write("nox_launch_stdin.log", "stale\n");
    ASSERT_TRUE((NoxLaunch{quiet, "$out"}.launch(vars)));
    // The map still held "ok" from the launch before, so the empty value shows that it was
    // overwritten.
    EXPECT_EQ(vars["out"], "");
}

}  // namespace
