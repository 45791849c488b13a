// The interface that views, event caches and trees ask whether an object is
// accepted.
#pragma once

class KelObject;

class AbstractKelFilter {
public:
    virtual ~AbstractKelFilter() = default;
    // The accepted object, or null. Out of child mode a filter that looks
    // into aggregated children may answer the first accepted child.
    virtual KelObject* accept(KelObject* object, bool childMode) = 0;
};
