// AbstractKelProgressListener: told about the objects of a database while it
// is read, by whoever opens it (the application model hands it to the file
// layer).
#pragma once

#include <cstdint>

class AbstractKelProgressListener {
public:
    virtual ~AbstractKelProgressListener() = default;
    // Called with the database id and 0 for every object that is read.
    virtual void progress(std::uint32_t dbid, std::int32_t count) = 0;
    // Called once when the reading is over.
    virtual void finished() {}
};
