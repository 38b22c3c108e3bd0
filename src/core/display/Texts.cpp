/*
 * Supplies the wording shown to the user: each method looks its source text up through tr() when
 * it is called, so the result follows the translator installed at that moment, and arguments are
 * filled in afterwards. Beyond the plain lookups, failureReason turns a transfer failure's kind,
 * refined by HTTP status or errno where that tells more, into a short reason. fileFailureLine puts
 * a reason behind a file's title, and failedFileLines shortens a list of lines for display.
 * Nothing is cached here, so a caller that stores a result keeps the old wording after a language
 * change.
 */
#include "Texts.h"

#include "download/TransferFailure.h"

#include <QStringList>

#include <cerrno>

// The source texts are the client's Korean (UTF-8); a translation file keys on them.

QString Texts::applicationName()
{
    return tr("TORVANE 다운로더");
}

QString Texts::sleepInhibitReason()
{
    return tr("파일을 내려받는 중입니다");
}

QString Texts::nameColumnTitle()
{
    return tr("파일명");
}

QString Texts::statusColumnTitle()
{
    return tr("상태");
}

QString Texts::remainingColumnTitle()
{
    return tr("남은 시간");
}

QString Texts::sizeColumnTitle()
{
    return tr("크기");
}

QString Texts::statusComplete()
{
    return tr("완료");
}

QString Texts::statusTransferring()
{
    return tr("전송중");
}

QString Texts::statusFailed()
{
    // This source text is English, so it appears in English wherever no translation is loaded for
    // it.
    return tr("failed");
}

QString Texts::statusWaiting()
{
    return tr("대기중");
}

QString Texts::waitingForNetwork()
{
    return tr("네트워크 연결 대기 중");
}

QString Texts::retryPending(int secondsLeft)
{
    // The number goes in after the lookup, so one catalogue entry with %1 serves every count; a
    // translation has to keep the placeholder.
    return tr("재시도 대기 중 (%1초)").arg(secondsLeft);
}

QString Texts::remainingUnknown()
{
    return tr("측정불가");
}

QString Texts::remainingPaused()
{
    return tr("일시정지");
}

QString Texts::startButtonDownload()
{
    return tr(" 다운로드");
}

QString Texts::startButtonPause()
{
    return tr(" 일시정지");
}

QString Texts::folderDialogTitle()
{
    return tr("저장 위치");
}

QString Texts::folderOpenFailed()
{
    return tr("폴더를 열 수 없습니다.");
}

QString Texts::noFileManager(const QString &folder)
{
    return tr("이 폴더를 열 파일 관리자가 없습니다:\n%1").arg(folder);
}

QString Texts::emptyQueueHint()
{
    return tr("구매한 자료를 내려받는 창입니다.\n"
              "웹사이트에서 자료를 구매하면 이곳에 목록이 열리고 다운로드가 시작됩니다.\n"
              "받은 파일은 위의 저장 위치 폴더에 저장됩니다.");
}

QString Texts::confirmButton()
{
    return tr("확인");
}

QString Texts::cancelButton()
{
    return tr("취소");
}

QString Texts::confirmQuitMessage()
{
    return tr("전송을 중단합니다.");
}

QString Texts::confirmQuitInformative()
{
    return tr("해당 자료는 [내가 받은 자료]에서 3일간 무료로 다운로드 가능합니다.");
}

QString Texts::updateTitle()
{
    return tr("업데이트");
}

QString Texts::updateOffer()
{
    return tr("최신 업데이트가 있습니다.\n업데이트 하시겠습니까?");
}

QString Texts::updateAddressInvalid()
{
    return tr("업데이트 주소가 올바르지 않아 열 수 없습니다.");
}

QString Texts::errorTitle()
{
    return tr("error");
}

QString Texts::downloadFailed()
{
    return tr("Download failed!!!");
}

QString Texts::checkNetwork()
{
    return tr("네트워크 연결을 확인하고 다시 시도하세요.");
}

QString Texts::diskSpaceBeforeStart(const QString &folder, const QString &needed, const QString &free)
{
    // All three values go through one arg() call, which replaces the markers in a single pass.
    // Chained calls would rescan the result, and a folder named "a%2" would then swallow the
    // needed size.
    return tr("저장할 공간이 부족합니다. 폴더: %1, 필요한 공간: %2, 남은 공간: %3").arg(folder, needed, free);
}

QString Texts::diskFullWhileWriting()
{
    return tr("디스크 공간이 부족하여 파일을 저장하지 못했습니다. 공간을 확보한 뒤 다시 시도하세요.");
}

QString Texts::diskLowWhileWriting(const QString &fileTitle, const QString &folder)
{
    // The adjacent literals form one source text, so changing either half changes the key a
    // translation is found by.
    return tr("다운로드 폴더의 디스크 공간이 얼마 남지 않아 파일 받기를 멈췄습니다. 파일: %1, 폴더: %2. "
              "공간을 확보한 뒤 다시 시작하세요.")
        .arg(fileTitle, folder);
}

QString Texts::downloadFolderLost(const QString &fileTitle, const QString &folder)
{
    return tr("전송 중에 다운로드 폴더가 사라져 파일을 받지 못했습니다. 파일: %1, 폴더: %2").arg(fileTitle, folder);
}

QString Texts::invalidDownloadAddress()
{
    return tr("다운로드 주소가 올바르지 않습니다.");
}

QString Texts::placingFailed(const QString &reason, const QString &target, const QString &stagedPath)
{
    return tr("받은 파일을 저장 위치로 옮기지 못했습니다. 이유: %1. 저장할 위치: %2. 받은 파일은 %3 에 있으며, "
              "다운로드를 누르면 다시 옮깁니다.")
        .arg(reason, target, stagedPath);
}

QString Texts::queueFinishedSummary()
{
    return tr("다운로드 완료");
}

QString Texts::queueFinishedBody(const QString &fileCount, const QString &folder)
{
    return tr("파일 %1개를 %2에 저장했습니다.").arg(fileCount, folder);
}

QString Texts::queueStoppedSummary()
{
    return tr("다운로드가 멈췄습니다");
}

QString Texts::queueStoppedFallback()
{
    return tr("파일을 받지 못했습니다.");
}

QString Texts::openFolderAction()
{
    return tr("폴더 열기");
}

QString Texts::retryAction()
{
    return tr("다시 시도");
}

QString Texts::deleteAction()
{
    return tr("삭제");
}

QString Texts::failureReason(const TransferFailure &failure)
{
    using Kind = TransferFailure::Kind;
    // There is no default case: a kind without a case of its own leaves the switch and gets the
    // general text at the end.
    switch (failure.kind) {
    case Kind::ConnectionDropped:
        return tr("연결이 끊어졌습니다");
    case Kind::IdleTimeout:
        return tr("서버가 응답하지 않습니다");
    case Kind::ConnectionRefused:
        return tr("서버가 연결을 거부했습니다");
    case Kind::ConnectionReset:
        return tr("서버가 연결을 끊었습니다");
    case Kind::HostNotFound:
        return tr("서버를 찾을 수 없습니다");
    case Kind::TlsFailure:
        return tr("서버 인증서를 확인할 수 없습니다");
    case Kind::HttpStatus: {
        // Named codes are tested before the range, and the last return takes whatever is left. So
        // 410 reads as a missing file, 403 as no permission and 503 as server trouble, while 400
        // and 416 end as a plain refusal that still shows the number.
        const int status = failure.httpStatus;
        if (status == 404 || status == 410)
            return tr("서버에 파일이 없습니다 (HTTP %1)").arg(status);
        if (status == 401 || status == 403)
            return tr("파일을 받을 권한이 없습니다 (HTTP %1)").arg(status);
        if (status == 429)
            return tr("서버에 요청이 너무 많습니다 (HTTP %1)").arg(status);
        if (status >= 500)
            return tr("서버에 문제가 있습니다 (HTTP %1)").arg(status);
        return tr("서버가 요청을 거절했습니다 (HTTP %1)").arg(status);
    }
    case Kind::LocalWrite:
        // Only a full disk is singled out by errno, and it shares its wording with DiskLow; any
        // other write error gets the general disk text, without its number.
        if (failure.errorNumber == ENOSPC)
            return diskSpaceReason();
        return tr("파일을 디스크에 쓸 수 없습니다");
    case Kind::Cancelled:
        return tr("전송을 멈췄습니다");
    case Kind::ShortBody:
        return tr("파일이 끝까지 오지 않았습니다");
    case Kind::SizeMismatch:
        return tr("받은 파일의 크기가 맞지 않습니다");
    case Kind::RedirectRefused:
        return tr("허용되지 않는 주소로 옮겨 가라는 응답입니다");
    case Kind::TooSlow:
        return tr("전송이 너무 느립니다");
    case Kind::DiskLow:
        return diskSpaceReason();
    case Kind::FolderLost:
        return tr("저장 위치 폴더가 사라졌습니다");
    }
    return unknownFailureReason();
}

QString Texts::unknownFailureReason()
{
    return tr("전송에 실패했습니다");
}

QString Texts::addressRequestFailedReason()
{
    return tr("다운로드 주소를 받지 못했습니다");
}

QString Texts::diskSpaceReason()
{
    return tr("디스크 공간이 부족합니다");
}

QString Texts::placingFailedReason()
{
    return tr("받은 파일을 저장 위치에 옮길 수 없습니다");
}

QString Texts::fileFailureLine(const QString &title, const QString &reason)
{
    // One arg() call for both values keeps a title that contains "%2" from being filled with the
    // reason.
    return tr("파일 \"%1\": %2").arg(title, reason);
}

QString Texts::failedFileLines(const QStringList &lines)
{
    // A long list of failures would make a box taller than the screen.
    constexpr qsizetype shown = 10;
    // Up to ten lines are listed whole, and an empty list gives an empty string. With 13 lines the
    // first ten are followed by a closing line that counts the other 3, so the result never
    // exceeds eleven entries.
    if (lines.size() <= shown)
        return lines.join(u'\n');
    return lines.first(shown).join(u'\n') + u'\n' + tr("… 외 %1개 파일").arg(lines.size() - shown);
}
