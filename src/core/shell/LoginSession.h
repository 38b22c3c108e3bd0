#pragma once
#include <QString>

class Keychain;

// The values that identify this installation and the member's login on this machine.
// GUI thread: the launch and the service client's result handling call it.
class LoginSession
{
public:
    // The installation's identifier, kept in the credential store under service "UUID" and
    // key "acct". Reads the store on every call (blocking, up to the store's time limit): when
    // the store says there is no item, or its data is not a UTF-8 text, a new upper-case UUID
    // is made, a save is attempted and the new text is returned whether or not the save worked.
    // When the store does not answer or fails, a new UUID is returned for this run only and
    // nothing is written: a locked store must not lose the identifier it holds. Launch reads it
    // off the GUI thread and keeps the result (AppShell).
    //
    // Where the session has no store at all, the identifier lives in DeviceIdentifierFile; once
    // a store answers that it holds none, the file's identifier moves there and the file goes (a
    // store that holds one already keeps it). A store that fails still reads the file, writing
    // nothing.
    static QString deviceIdentifier();
    // The same with another store, for tests.
    static QString deviceIdentifier(const Keychain &store);

    // The two halves of deviceIdentifier(store), so that the identifier can be used before
    // the save has ended.
    struct IdentifierRead
    {
        enum class Save {
            Nothing,
            ToStore,         // new, in place of an absent or unreadable item
            ToStoreFromFile, // the file's, moved to a store that has none: the file goes after
            ToFile,          // new, where there is no store at all
            DropFile,        // the store holds one already: the file is left over
        };
        QString identifier;
        Save save = Save::Nothing;
        bool thisRunOnly = false; // neither store nor file told; nothing may be written
        bool needsSaving() const { return save != Save::Nothing; }
    };
    static IdentifierRead readDeviceIdentifier(const Keychain &store);
    static void saveDeviceIdentifier(const Keychain &store, const IdentifierRead &read);

    // Clears the login values ("saveIdValue", "lastLoginAuth" and the credential items
    // "e_password" and "vmIdx"), sets "loginByOpenURL" to false and posts
    // logoutNotification() with `message` as the object. Absent values are no error.
    static void logout(const QString &message);

    // "LoginSession.LogoutNotification"
    static QString logoutNotification();

    static QString deviceIdentifierService(); // "UUID"
    static QString deviceIdentifierKey();     // "acct"
};
