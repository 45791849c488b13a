// Reading a large database file on several threads: pieces of the file's
// XML are scanned by parsers of their own, while the calling thread hands
// their events, in the file's order, to the reader's handlers. The handlers
// so build what a reading on one thread builds, and fail where it fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class QySaxHandlerFactory;

class KelDatabaseScan {
public:
    struct Options {
        // Scanning threads; 0 for as many as the CPUs the process may use
        // keep busy beside the calling thread (one or two CPUs read on one
        // thread). One reads on the calling thread alone.
        unsigned threads = 0;
        // The bytes of a piece that one parser scans; 0 for pieces small
        // enough that the budget below holds a few for each scanner (at
        // most 2 MB).
        std::size_t pieceBytes = 0;
        // Smaller files are read on one thread.
        std::size_t minBytes = 8u << 20;
        // The bytes that the records of the pieces scanned ahead of the
        // calling thread take at most (beyond the piece it waits for); 0 for
        // a share of the file's size.
        std::size_t inFlightBytes = 0;
    };

    // How a reading went, for tests and benchmarks.
    struct Outcome {
        // Scanned on several threads (otherwise read the one-thread way).
        bool parallel = false;
        std::size_t pieces = 0;
        unsigned threads = 0;
        // A piece failed: the file was read on from its start on one thread.
        bool continued = false;
        // Memory ran out: what was read was undone and the file read again
        // from its start on one thread.
        bool restarted = false;
    };

    // Reads the file as QyXml::parseFile(path, user, factory, extra, true)
    // does: the same calls to the same handlers with the same positions,
    // the same messages and result. Only a database file of this system's
    // own versions, in UTF-8 and without a document type, is scanned on
    // several threads; any other, and any doubt, is read the one-thread
    // way. The factory's first handler must end its pass at the root's
    // start tag, as the database's version handler does.
    static bool parseFile(const std::string& path, void* user, QySaxHandlerFactory& factory,
                          std::int32_t extra, const Options& options, Outcome* outcome = nullptr);

    // The options of the database reader. Set them only while no database
    // is being read.
    static Options& defaults();

    // The CPUs the process may run on: its affinity mask, within the CPU
    // quota of its control group where one is set.
    static unsigned usableCpus();
    // The CPUs of the tightest quota that the control groups of the process
    // set, 0 where none is set. cgroups is the text of /proc/self/cgroup,
    // root the folder the groups' file system is mounted at.
    static unsigned quotaCpus(const std::string& cgroups, const std::string& root);
};
