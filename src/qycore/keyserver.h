// QyKeyServer: the process-wide registry of keys, their unique ids, their
// objects and their parent keys.
#pragma once

#include "qycore/qykey.h"

#include <cstdint>
#include <map>
#include <mutex>

class QyKeyServer {
public:
    static QyKeyServer& instance();

    // A new unique id (the first is 1); a defined key is recorded with it.
    std::int32_t GenerateUniqueId(const QyKey& key);

    // Every lookup below throws QyException when it finds nothing.
    void keyForPointer(const QyKey& key, const void* pointer);
    QyKey getKeyOfPointer(const void* pointer) const;
    QyKey getKeyOfId(std::int32_t id) const;
    std::int32_t getIdOfKey(const QyKey& key) const;
    void setParentKey(const QyKey& key, const QyKey& parent);
    QyKey getParentKey(const QyKey& key) const;

    QyKeyServer(const QyKeyServer&) = delete;
    QyKeyServer& operator=(const QyKeyServer&) = delete;

private:
    QyKeyServer() = default;
    ~QyKeyServer();

    void registerKey(const QyKey& key, std::int32_t id);

    // Cheap insurance: the framework's worker threads may make keys too.
    mutable std::mutex m_mutex;
    std::int32_t m_counter = 0;
    std::map<QyKey, std::int32_t> m_keyToId;
    std::map<std::int32_t, QyKey> m_idToKey;
    std::map<const void*, QyKey> m_pointerToKey;
    std::map<QyKey, QyKey> m_keyToParent;
};
