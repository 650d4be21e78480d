// The update check at start-up; see update_wiring.h.
#include "app/update_wiring.h"

#include "core/process_state.h"
#include "update/update_check_sequence.h"
#include "update/updater_swap.h"
#include "window/window.h"

#include <QPointer>

namespace updatewiring {

// Both objects are made with owner as parent, so they outlive this call and go with owner at the
// latest.
void checkForUpdates(QObject* owner, const ClientConfig& config, const QMap<QString, DeviceInfo>& devices,
                     Window* window)
{
    auto* swap = new UpdaterSwap(updaterDirectory(), owner);
    // Connected before start() so that a swap finishing inside start() is still cleaned up.
    QObject::connect(swap, &UpdaterSwap::finished, swap, &QObject::deleteLater);
    swap->start();

    // The dialog's callbacks can run after the window is destroyed; QPointer then reads null,
    // giving an empty rectangle or no close.
    const QPointer<Window> target(window);
    UpdateDialogHost host;
    host.mainWindowGeometry = [target] { return target ? target->geometry() : QRect(); };
    host.closeApplication = [target] {
        if (target)
            target->oncloseApp();
    };
    auto* checks = new UpdateCheckSequence(UpdateService::address(config.value(QStringLiteral("upgrade"))),
                                           config.value(QStringLiteral("Version")), std::move(host), owner);
    QList<UpdateCheckSequence::Device> list;
    for (auto it = devices.cbegin(); it != devices.cend(); ++it)
        list.append({it.key(), it.value().versionText});
    checks->start(list);
}

// Deletes at once instead of through deleteLater(), so no check is left when this returns; with
// none running it does nothing.
void stopUpdateChecks(QObject* owner)
{
    qDeleteAll(owner->findChildren<UpdateCheckSequence*>(QString(), Qt::FindDirectChildrenOnly));
}

} // namespace updatewiring
