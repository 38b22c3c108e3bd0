#pragma once
#include <QWidget>

#include <memory>

// The one place the application's window is made. The window subscribes to the shell's
// notifications while it is built, then tells the intake (UrlIntake::windowReady).
std::unique_ptr<QWidget> createMainWindow();
