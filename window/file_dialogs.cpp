// The modal file dialogs.
#include "window/file_dialogs.h"

#include <QFileDialog>

// Forwards both requests to Qt's static dialog functions, which block until the user has chosen or
// cancelled, so the answer is simply the return value.
QString QtFileDialogs::saveFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter)
{
    return QFileDialog::getSaveFileName(parent, caption, folder, filter);
}

QString QtFileDialogs::openFileName(QWidget* parent, const QString& caption, const QString& folder,
                                    const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, folder, filter);
}
