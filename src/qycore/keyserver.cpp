/*
 * Keeps four maps, from key to id, id to key, pointer to key and key to parent, behind one mutex
 * in a single shared object. GenerateUniqueId counts up and files a defined key under the new id;
 * keyForPointer and setParentKey fill the other two maps. The lookups copy the value out under the
 * lock and throw a QyException after releasing it, so a failed lookup does not wait for the stream
 * lock in qyThrow while it holds the key mutex.
 */
#include "qycore/keyserver.h"

#include "qycore/qyexcept.h"
#include "qycore/qyio.h"

namespace {

using Lock = std::lock_guard<std::mutex>;

// Built during static initialisation, as the rest of the program expects.
const QyKeyServer& g_keyServer = QyKeyServer::instance();

}  // namespace

QyKeyServer& QyKeyServer::instance() {
    static QyKeyServer server;
    return server;
}

QyKeyServer::~QyKeyServer() {
    m_keyToId.clear();
    m_idToKey.clear();
}

// The caller must hold m_mutex: it is not recursive, so GenerateUniqueId would block itself if
// this locked again. A key registered first with 1 and then with 5 is found under both ids, while
// getIdOfKey gives 5.
void QyKeyServer::registerKey(const QyKey& key, std::int32_t id) {
    if (!key.isDefined()) qyThrow(QyException::BAD_KEY, "Key is undefined.");
    m_keyToId[key] = id;
    m_idToKey[id] = key;
}

std::int32_t QyKeyServer::GenerateUniqueId(const QyKey& key) {
    // Declared before the lock and so destroyed after it: the exit line of the trace is written
    // with m_mutex already free.
    QyTraceScope scope("QyKeyServer::GenerateUniqueId", __FILE__, __LINE__, QyLevel::INTERNAL2);
    Lock lock(m_mutex);
    const std::int32_t id = ++m_counter;
    if (key.isDefined()) {
        try {
            registerKey(key, id);
        } catch (...) {
            qyRethrowThreadExit();
            // A registration failure does not cost the caller its id.
        }
    }
    return id;
}

void QyKeyServer::keyForPointer(const QyKey& key, const void* pointer) {
    QyTraceScope scope("QyKeyServer::keyForPointer", __FILE__, __LINE__, QyLevel::INTERNAL2);
    tracePosition(*QYIO::out()) << "key=" << key.toString(true) << ",p=" << pointer << endl;
    if (!pointer) qyThrow(QyException::NULL_REF, "Pointer is null.");
    Lock lock(m_mutex);
    m_pointerToKey[pointer] = key;
}

QyKey QyKeyServer::getKeyOfPointer(const void* pointer) const {
    {
        Lock lock(m_mutex);
        auto it = m_pointerToKey.find(pointer);
        if (it != m_pointerToKey.end()) return it->second;
    }
    qyThrow(QyException::NULL_REF, nullptr);
}

QyKey QyKeyServer::getKeyOfId(std::int32_t id) const {
    {
        Lock lock(m_mutex);
        auto it = m_idToKey.find(id);
        if (it != m_idToKey.end()) return it->second;
    }
    qyThrow(QyException::BAD_ID, nullptr);
}

std::int32_t QyKeyServer::getIdOfKey(const QyKey& key) const {
    {
        Lock lock(m_mutex);
        auto it = m_keyToId.find(key);
        if (it != m_keyToId.end()) return it->second;
    }
    qyThrow(QyException::BAD_KEY, nullptr);
}

void QyKeyServer::setParentKey(const QyKey& key, const QyKey& parent) {
    QyTraceScope scope("QyKeyServer::setParentKey", __FILE__, __LINE__, QyLevel::INTERNAL2);
    tracePosition(*QYIO::out()) << "key=" << key.toString(true) << ",pkey=" << parent.toString(true)
                                << endl;
    if (!key.isDefined() || !parent.isDefined()) qyThrow(QyException::BAD_KEY, "Key is undefined.");
    Lock lock(m_mutex);
    m_keyToParent[key] = parent;
}

// An undefined key and a key without a parent both end in BAD_KEY; only the message tells them
// apart.
QyKey QyKeyServer::getParentKey(const QyKey& key) const {
    QyTraceScope scope("QyKeyServer::getParentKey", __FILE__, __LINE__, QyLevel::INTERNAL2);
    tracePosition(*QYIO::out()) << "key=" << key.toString(true) << endl;
    if (!key.isDefined()) qyThrow(QyException::BAD_KEY, "Key is undefined.");
    {
        Lock lock(m_mutex);
        auto it = m_keyToParent.find(key);
        if (it != m_keyToParent.end()) return it->second;
    }
    qyThrow(QyException::BAD_KEY, "No parent for key.");
}
