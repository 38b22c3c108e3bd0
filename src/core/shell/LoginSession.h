#pragma once
#include <QString>

class Keychain;

// The values that identify this installation and the member's login on this machine.
// GUI thread: the launch and the service client's result handling call it.
class LoginSession
{
public:
    // The installation's identifier, kept in the credential store under service "UUID" and
    // key "acct". Reads the store on every call: when there is no item, or its data is not a
    // UTF-8 text, a new upper-case UUID is made, a save is attempted and the new text is
    // returned whether or not the save worked. Launch keeps the result (AppShell).
    static QString deviceIdentifier();
    // The same with another store, for tests.
    static QString deviceIdentifier(const Keychain &store);

    // Clears the login values ("saveIdValue", "lastLoginAuth" and the credential items
    // "e_password" and "vmIdx"), sets "loginByOpenURL" to false and posts
    // logoutNotification() with `message` as the object. Absent values are no error.
    static void logout(const QString &message);

    // "LoginSession.LogoutNotification"
    static QString logoutNotification();

    static QString deviceIdentifierService();  // "UUID"
    static QString deviceIdentifierKey();      // "acct"
};
