/*
 * Answers a dialog request from the installed Responder when the matching callback is set, and
 * opens the real Qt dialog otherwise. Callbacks are checked one by one, so a responder may take
 * over some requests and leave the rest to the user. The responder is shared by the whole process
 * and, like the widgets it stands in for, belongs to the GUI thread.
 */
#include "common/dialogs.h"

#include <QFileDialog>
#include <QApplication>
#include <QIcon>

namespace dialogs {

namespace {

Responder& responder()
{
    static Responder installed;
    return installed;
}

void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text)
{
    if (responder().message) {
        responder().message(title, text);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    // Qt's default would guess the format and could render text that looks like HTML as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

int exec(QDialog& dialog)
{
    if (responder().exec)
        return responder().exec(dialog);
    return dialog.exec();
}

// Replaces the whole set and merges nothing: installing one with just openFile also clears an
// earlier message callback.
void setResponder(const Responder& r) { responder() = r; }

QString getOpenFileName(QWidget* parent, const QString& title, const QString& dir, const QString& filter)
{
    if (responder().openFile)
        return responder().openFile(title, dir, filter);
    return QFileDialog::getOpenFileName(parent, title, dir, filter);
}

QStringList getOpenFileNames(QWidget* parent, const QString& title, const QString& dir, const QString& filter)
{
    if (responder().openFiles)
        return responder().openFiles(title, dir, filter);
    // A single answer becomes a list of one. An empty answer becomes an empty list, not a list
    // holding an empty string, so callers see a cancel.
    if (responder().openFile) {
        const QString one = responder().openFile(title, dir, filter);
        return one.isEmpty() ? QStringList() : QStringList{one};
    }
    return QFileDialog::getOpenFileNames(parent, title, dir, filter);
}

QString getSaveFileName(QWidget* parent, const QString& title, const QString& suggested, const QString& filter)
{
    if (responder().saveFile)
        return responder().saveFile(title, suggested, filter);
    return QFileDialog::getSaveFileName(parent, title, suggested, filter);
}

QMessageBox::StandardButton question(QWidget* parent, const QString& title, const QString& text,
                                     QMessageBox::StandardButtons buttons,
                                     QMessageBox::StandardButton defaultButton)
{
    // The default button is not passed on, so the callback has to pick its own answer from the
    // buttons offered.
    if (responder().question)
        return responder().question(title, text, buttons);
    QMessageBox box(QMessageBox::Question, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void warning(QWidget* parent, const QString& title, const QString& text)
{
    showMessage(parent, QMessageBox::Warning, title, text);
}

void information(QWidget* parent, const QString& title, const QString& text)
{
    showMessage(parent, QMessageBox::Information, title, text);
}

void about(QWidget* parent, const QString& title, const QString& richText)
{
    QMessageBox box(QMessageBox::NoIcon, title, richText, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::RichText);
    // Falls back to the built-in resource when the application has set no window icon.
    const QIcon icon = QApplication::windowIcon().isNull() ? QIcon(":/icons/app-256.png")
                                                           : QApplication::windowIcon();
    box.setIconPixmap(icon.pixmap(QSize(64, 64)));
    // Goes through exec above, so a responder receives the finished box through its exec callback,
    // not as a message.
    exec(box);
}

}  // namespace dialogs
