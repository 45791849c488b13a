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
        // Scanning threads; 0 for one per core. One reads on the calling
        // thread alone.
        unsigned threads = 0;
        // The bytes of a piece that one parser scans.
        std::size_t pieceBytes = 2u << 20;
        // Smaller files are read on one thread.
        std::size_t minBytes = 8u << 20;
    };

    // How a reading went, for tests and benchmarks.
    struct Outcome {
        // Scanned on several threads (otherwise read the one-thread way).
        bool parallel = false;
        std::size_t pieces = 0;
        unsigned threads = 0;
        // A piece failed: the file was read on from its start on one thread.
        bool continued = false;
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
};
