// The one seam between the program and its modal questions: file dialogs,
// message boxes and atomic file writes. Tests install a Responder to answer
// without a user; the program runs the real dialogs.
#pragma once

#include <QByteArray>
#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QWidget;

namespace dialogs {

struct Responder {
    // Each returns what the user would have chosen; empty means "Cancel".
    std::function<QString(const QString& title, const QString& dir, const QString& filter)> openFile;
    std::function<QString(const QString& title, const QString& suggested, const QString& filter)> saveFile;
    // Answer to a question with the given buttons.
    std::function<QMessageBox::StandardButton(const QString& title, const QString& text,
                                              QMessageBox::StandardButtons buttons)>
        question;
    // Records a warning or information message instead of showing it.
    std::function<void(const QString& title, const QString& text)> message;
    // Runs a modal dialog in place of its event loop; returns its result code.
    std::function<int(QDialog& dialog)> exec;
};

// Installs (or, with an empty Responder, removes) the test responder.
void setResponder(const Responder& responder);

QString getOpenFileName(QWidget* parent, const QString& title, const QString& dir, const QString& filter);
QString getSaveFileName(QWidget* parent, const QString& title, const QString& suggested, const QString& filter);
QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton);
// Message boxes show paths and file contents as plain text.
void warning(QWidget* parent, const QString& title, const QString& text);
void information(QWidget* parent, const QString& title, const QString& text);
// Rich-text box with the application icon and one OK button.
void about(QWidget* parent, const QString& title, const QString& richText);
// Every modal dialog of the program runs through here.
int exec(QDialog& dialog);

// Writes the whole file or nothing: the old file survives a failed write.
// An existing target that is not a regular file (a device, a FIFO, a folder)
// is refused before anything is written beside it.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Reads a regular file of at most maxBytes; FIFOs, devices and larger files fail.
bool readRegularFile(const QString& path, qint64 maxBytes, QByteArray& data);

}  // namespace dialogs
