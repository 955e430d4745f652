/*
 * Turns download failures and progress into sentences for the operator, and shows message boxes.
 * The two text functions keep no state: they pick a catalog text by enumerator and fill its
 * placeholders, if it has them. The report page puts the results into a box or its progress label.
 */
#include "shell/reportmessages.h"

#include "base/i18n.h"
#include "base/text.h"

namespace tavlin {
namespace {

// A port of only spaces counts as unset too, so the sentence never shows a blank name.
QString portOrUnset(const QString& port) {
    return port.trimmed().isEmpty() ? _("（未设置）") : port.trimmed();
}

// Rounds to the nearest second, halves up: 1499 ms gives 1, 1500 ms gives 2.
QString seconds(int ms) {
    return QString::number((ms + 500) / 1000);
}

} // namespace

// The texts are catalog keys: each stays one literal, however long.
// clang-format off
QString downloadFailureText(DownloadFailure failure, const QString& port) {
    switch (failure) {
    case DownloadFailure::None:
        return {};
    case DownloadFailure::NoDevice:
        // Looked up with {0} still in place and filled afterwards; the key could not match once it
        // held a port.
        return fmt(_("在设置的端口 {0} 上没有找到设备。请检查设备已用数据线连接并已开机，以及 config.ini 中的 COM 设置，然后重试。"),
                   portOrUnset(port));
    case DownloadFailure::NoPermission:
        return fmt(_("没有打开串口 {0} 的权限。请技术人员把您的用户加入 dialout 组（sudo adduser 用户名 dialout），然后注销并重新登录桌面。"),
                   portOrUnset(port));
    case DownloadFailure::PortBusy:
        return fmt(_("串口 {0} 正被其他程序占用，或另一个下载正在进行。请关闭占用串口的程序，稍后重试。"),
                   portOrUnset(port));
    case DownloadFailure::NoAnswer:
        return _("设备没有应答。请确认设备已开机并处于待机界面，检查数据线，然后重试。");
    case DownloadFailure::Refused:
        return _("设备拒绝了读取请求。请在设备上结束当前操作，回到待机界面后重试。");
    case DownloadFailure::BrokeOff:
        return _("数据传输中断或数据不完整。请检查数据线是否插好，然后重新读取；设备上的结果仍然保留。");
    case DownloadFailure::NoData:
        return _("设备上没有已完成的评估。请先在设备上完成评估，然后再读取。");
    case DownloadFailure::Interrupted:
        return _("下载已中断，没有保存任何数据。");
    }
    // Reached only by a value outside the enumerators handled above.
    return {};
}
// clang-format on

QString downloadProgressText(const DownloadProgress& progress) {
    using Stage = DownloadProgress::Stage;
    switch (progress.stage) {
    case Stage::Probing:
        return _("正在查找设备…");
    case Stage::Connecting:
        return _("正在连接设备…");
    case Stage::Requesting:
        return _("正在向设备请求数据…");
    case Stage::Receiving:
        return fmt(_("正在接收数据：已收到 {0} 字节，{1} 秒（最长等待 {2} 秒）"),
                   QString::number(progress.receivedBytes), seconds(progress.elapsedMs),
                   seconds(progress.limitMs));
    case Stage::Parsing:
        return fmt(_("已收到 {0} 字节，正在生成报告…"), QString::number(progress.receivedBytes));
    }
    return {};
}

void showMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
                 const QString& detail) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
    if (!detail.isEmpty()) {
        box.setInformativeText(detail);
    }
    // Blocks the caller until the box is closed, yet its nested event loop still delivers timers
    // and queued signals.
    box.exec();
}

} // namespace tavlin
