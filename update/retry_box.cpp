// The staged update's retry box; see retry_box.h.
#include "update/retry_box.h"

#include "update/update_texts.h"

#include <QMessageBox>

namespace stagedupdate {

bool askRetryWithMessageBox(const QString& destination)
{
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(updatetext::kRetryCaption),
                    QString::fromLatin1(updatetext::kRetryText).replace(QStringLiteral("%s"), destination),
                    QMessageBox::Retry | QMessageBox::Cancel);
    return box.exec() == QMessageBox::Retry;
}

} // namespace stagedupdate
