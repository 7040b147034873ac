// The one seam between the program and its modal questions: file dialogs and
// message boxes. Tests install a Responder to answer without a user; the
// program runs the real dialogs. Atomic writes and bounded reads are in
// common/file_io.h.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QDialog;
class QWidget;

namespace dialogs {

struct Responder {
    // Each returns what the user would have chosen; empty means "Cancel".
    std::function<QString(const QString& title, const QString& dir, const QString& filter)> openFile;
    std::function<QString(const QString& title, const QString& suggested, const QString& filter)> saveFile;
    // Several files at once; when unset, openFile answers with one file (or none).
    std::function<QStringList(const QString& title, const QString& dir, const QString& filter)> openFiles;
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
QStringList getOpenFileNames(QWidget* parent, const QString& title, const QString& dir, const QString& filter);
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

}  // namespace dialogs
