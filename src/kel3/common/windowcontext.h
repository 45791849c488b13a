// KelWindowContext: what a window reads and changes of the application: the
// model, the view caches, the property definitions and the display context,
// and what it reports and asks through: the messenger, the dialog services,
// the dictionaries and the language registry.
// A window is handed it with its host (the host is one); the application
// object answers with the process's own, a test may answer with a stand-in.
#pragma once

#include <cstdint>

class KelApplication;
class KelDatabaseInstance;
class KelDictionaryRepository;
class KelGuiContext;
class KelLanguageRegistry;
class KelMessenger;
class KelOVCacheRepository;
class KelPropertyManager;
class KelShellServices;
class KelWorkspace;

class KelWindowContext {
public:
    virtual ~KelWindowContext() = default;

    virtual KelApplication& model() const = 0;
    virtual KelOVCacheRepository& viewCaches() const = 0;
    virtual KelPropertyManager& properties() const = 0;
    virtual KelGuiContext& display() const = 0;
    // The ones current at the call: a test may swap them in between.
    virtual KelMessenger& messenger() const = 0;
    virtual KelShellServices& dialogs() const = 0;
    virtual KelDictionaryRepository& dictionaries() const = 0;
    virtual KelLanguageRegistry& languages() const = 0;

    // The open database of the id; null when it is not open.
    KelDatabaseInstance* openedDatabase(std::uint32_t dbid) const;
    KelWorkspace& currentWorkspace() const;
    int language() const;

protected:
    KelWindowContext() = default;
    KelWindowContext(const KelWindowContext&) = default;
    KelWindowContext& operator=(const KelWindowContext&) = default;
};
