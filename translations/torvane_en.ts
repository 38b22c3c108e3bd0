<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ko">
<context>
    <name>Texts</name>
    <message>
        <source>TORVANE 다운로더</source>
        <translation>Torvane Downloader</translation>
    </message>
    <message>
        <source>파일을 내려받는 중입니다</source>
        <translation>Downloading files</translation>
    </message>
    <message>
        <source>파일명</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>상태</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>남은 시간</source>
        <translation>Time left</translation>
    </message>
    <message>
        <source>크기</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>완료</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>전송중</source>
        <translation>Downloading</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>대기중</source>
        <translation>Waiting</translation>
    </message>
    <message>
        <source>재시도 대기 중 (%1초)</source>
        <translation>Retrying in %1 s</translation>
    </message>
    <message>
        <source>측정불가</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>일시정지</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source> 다운로드</source>
        <translation> Download</translation>
    </message>
    <message>
        <source> 일시정지</source>
        <translation> Pause</translation>
    </message>
    <message>
        <source>저장 위치</source>
        <translation>Save to</translation>
    </message>
    <message>
        <source>폴더를 열 수 없습니다.</source>
        <translation>The folder cannot be opened.</translation>
    </message>
    <message>
        <source>이 폴더를 열 파일 관리자가 없습니다:
%1</source>
        <translation>No file manager is there to open this folder:
%1</translation>
    </message>
    <message>
        <source>구매한 자료를 내려받는 창입니다.
웹사이트에서 자료를 구매하면 이곳에 목록이 열리고 다운로드가 시작됩니다.
받은 파일은 위의 저장 위치 폴더에 저장됩니다.</source>
        <translation>This window downloads what you bought.
When you buy files on the web site, their list opens here and the download starts.
The files are saved in the save location folder above.</translation>
    </message>
    <message>
        <source>확인</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>취소</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>전송을 중단합니다.</source>
        <translation>The transfer will stop.</translation>
    </message>
    <message>
        <source>해당 자료는 [내가 받은 자료]에서 3일간 무료로 다운로드 가능합니다.</source>
        <translation>You can download these files again free of charge for 3 days from [My downloads].</translation>
    </message>
    <message>
        <source>업데이트</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>최신 업데이트가 있습니다.
업데이트 하시겠습니까?</source>
        <translation>A newer version is available.
Do you want to update?</translation>
    </message>
    <message>
        <source>업데이트 주소가 올바르지 않아 열 수 없습니다.</source>
        <translation>The update address is not valid and cannot be opened.</translation>
    </message>
    <message>
        <source>error</source>
        <translation>error</translation>
    </message>
    <message>
        <source>Download failed!!!</source>
        <translation>Download failed!!!</translation>
    </message>
    <message>
        <source>네트워크 연결을 확인하고 다시 시도하세요.</source>
        <translation>Check the network connection and try again.</translation>
    </message>
    <message>
        <source>저장할 공간이 부족합니다. 폴더: %1, 필요한 공간: %2, 남은 공간: %3</source>
        <translation>Not enough space to save. Folder: %1, space needed: %2, space free: %3</translation>
    </message>
    <message>
        <source>디스크 공간이 부족하여 파일을 저장하지 못했습니다. 공간을 확보한 뒤 다시 시도하세요.</source>
        <translation>The file could not be saved because the disk is full. Free some space and try again.</translation>
    </message>
    <message>
        <source>다운로드 폴더의 디스크 공간이 얼마 남지 않아 파일 받기를 멈췄습니다. 파일: %1, 폴더: %2. 공간을 확보한 뒤 다시 시작하세요.</source>
        <translation>The download stopped because the download folder&apos;s disk is almost full. File: %1, folder: %2. Free some space and start again.</translation>
    </message>
    <message>
        <source>전송 중에 다운로드 폴더가 사라져 파일을 받지 못했습니다. 파일: %1, 폴더: %2</source>
        <translation>The file could not be downloaded: the download folder went away during the transfer. File: %1, folder: %2</translation>
    </message>
    <message>
        <source>다운로드 주소가 올바르지 않습니다.</source>
        <translation>The download address is not valid.</translation>
    </message>
    <message>
        <source>받은 파일을 저장 위치로 옮기지 못했습니다. 이유: %1. 저장할 위치: %2. 받은 파일은 %3 에 있으며, 다운로드를 누르면 다시 옮깁니다.</source>
        <translation>The downloaded file could not be moved to the save location. Reason: %1. Save location: %2. The downloaded file is in %3; press Download to move it again.</translation>
    </message>
    <message>
        <source>다운로드 완료</source>
        <translation>Download complete</translation>
    </message>
    <message>
        <source>파일 %1개를 %2에 저장했습니다.</source>
        <translation>%1 file(s) saved to %2.</translation>
    </message>
    <message>
        <source>다운로드가 멈췄습니다</source>
        <translation>The download stopped</translation>
    </message>
    <message>
        <source>파일을 받지 못했습니다.</source>
        <translation>The file could not be downloaded.</translation>
    </message>
    <message>
        <source>폴더 열기</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>연결이 끊어졌습니다</source>
        <translation>The connection was lost</translation>
    </message>
    <message>
        <source>서버가 응답하지 않습니다</source>
        <translation>The server does not answer</translation>
    </message>
    <message>
        <source>서버가 연결을 거부했습니다</source>
        <translation>The server refused the connection</translation>
    </message>
    <message>
        <source>서버가 연결을 끊었습니다</source>
        <translation>The server closed the connection</translation>
    </message>
    <message>
        <source>서버를 찾을 수 없습니다</source>
        <translation>The server cannot be found</translation>
    </message>
    <message>
        <source>서버 인증서를 확인할 수 없습니다</source>
        <translation>The server&apos;s certificate cannot be verified</translation>
    </message>
    <message>
        <source>서버에 파일이 없습니다 (HTTP %1)</source>
        <translation>The file is not on the server (HTTP %1)</translation>
    </message>
    <message>
        <source>파일을 받을 권한이 없습니다 (HTTP %1)</source>
        <translation>Not allowed to download the file (HTTP %1)</translation>
    </message>
    <message>
        <source>서버에 요청이 너무 많습니다 (HTTP %1)</source>
        <translation>The server has too many requests (HTTP %1)</translation>
    </message>
    <message>
        <source>서버에 문제가 있습니다 (HTTP %1)</source>
        <translation>The server has a problem (HTTP %1)</translation>
    </message>
    <message>
        <source>서버가 요청을 거절했습니다 (HTTP %1)</source>
        <translation>The server turned the request down (HTTP %1)</translation>
    </message>
    <message>
        <source>파일을 디스크에 쓸 수 없습니다</source>
        <translation>The file cannot be written to the disk</translation>
    </message>
    <message>
        <source>전송을 멈췄습니다</source>
        <translation>The transfer was stopped</translation>
    </message>
    <message>
        <source>파일이 끝까지 오지 않았습니다</source>
        <translation>The file did not arrive whole</translation>
    </message>
    <message>
        <source>받은 파일의 크기가 맞지 않습니다</source>
        <translation>The downloaded file has the wrong size</translation>
    </message>
    <message>
        <source>허용되지 않는 주소로 옮겨 가라는 응답입니다</source>
        <translation>The server redirected to an address that is not allowed</translation>
    </message>
    <message>
        <source>전송이 너무 느립니다</source>
        <translation>The transfer is too slow</translation>
    </message>
    <message>
        <source>저장 위치 폴더가 사라졌습니다</source>
        <translation>The save folder is gone</translation>
    </message>
    <message>
        <source>전송에 실패했습니다</source>
        <translation>The transfer failed</translation>
    </message>
    <message>
        <source>다운로드 주소를 받지 못했습니다</source>
        <translation>No download address was received</translation>
    </message>
    <message>
        <source>디스크 공간이 부족합니다</source>
        <translation>Not enough disk space</translation>
    </message>
    <message>
        <source>받은 파일을 저장 위치에 옮길 수 없습니다</source>
        <translation>The downloaded file cannot be moved to the save location</translation>
    </message>
    <message>
        <source>파일 &quot;%1&quot;: %2</source>
        <translation>File &quot;%1&quot;: %2</translation>
    </message>
    <message>
        <source>네트워크 연결 대기 중</source>
        <translation>Waiting for the network</translation>
    </message>
    <message>
        <source>다시 시도</source>
        <translation>Try again</translation>
    </message>
    <message>
        <source>삭제</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>… 외 %1개 파일</source>
        <translation>… and %1 more files</translation>
    </message>
</context>
<context>
    <name>ViewController</name>
    <message>
        <source>TORVANE 다운로더</source>
        <translation>Torvane Downloader</translation>
    </message>
    <message>
        <source>최소화</source>
        <translation>Minimise</translation>
    </message>
    <message>
        <source>최소화 (Ctrl+M)</source>
        <translation>Minimise (Ctrl+M)</translation>
    </message>
    <message>
        <source>전체 화면</source>
        <translation>Full screen</translation>
    </message>
    <message>
        <source>전체 화면 (F11)</source>
        <translation>Full screen (F11)</translation>
    </message>
    <message>
        <source>닫기</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>파일명</source>
        <translation>File name</translation>
    </message>
    <message>
        <source>파일 수</source>
        <translation>Files</translation>
    </message>
    <message>
        <source>-/-</source>
        <translation>-/-</translation>
    </message>
    <message>
        <source>속도</source>
        <translation>Speed</translation>
    </message>
    <message>
        <source>- KB/S</source>
        <translation>- KB/S</translation>
    </message>
    <message>
        <source>남은 시간</source>
        <translation>Time left</translation>
    </message>
    <message>
        <source>00:00:00</source>
        <translation>00:00:00</translation>
    </message>
    <message>
        <source>현재 파일</source>
        <translation>Current file</translation>
    </message>
    <message>
        <source>현재 파일 진행률</source>
        <translation>Progress of the current file</translation>
    </message>
    <message>
        <source>전체</source>
        <translation>All</translation>
    </message>
    <message>
        <source>전체 진행률</source>
        <translation>Progress of all files</translation>
    </message>
    <message>
        <source>저장 위치</source>
        <translation>Save to</translation>
    </message>
    <message>
        <source>저장 위치 변경 (Ctrl+O)</source>
        <translation>Change the save location (Ctrl+O)</translation>
    </message>
    <message>
        <source>변경</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>저장 폴더 열기 (Ctrl+Shift+O)</source>
        <translation>Open the save folder (Ctrl+Shift+O)</translation>
    </message>
    <message>
        <source>폴더 열기</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>다운로드 목록</source>
        <translation>Download list</translation>
    </message>
    <message>
        <source>맨 위로</source>
        <translation>To top</translation>
    </message>
    <message>
        <source>맨 위로 (Alt+Home)</source>
        <translation>Move to the top (Alt+Home)</translation>
    </message>
    <message>
        <source>위로</source>
        <translation>Up</translation>
    </message>
    <message>
        <source>위로 (Alt+Up)</source>
        <translation>Move up (Alt+Up)</translation>
    </message>
    <message>
        <source>아래로</source>
        <translation>Down</translation>
    </message>
    <message>
        <source>아래로 (Alt+Down)</source>
        <translation>Move down (Alt+Down)</translation>
    </message>
    <message>
        <source>맨 아래로</source>
        <translation>To bottom</translation>
    </message>
    <message>
        <source>맨 아래로 (Alt+End)</source>
        <translation>Move to the bottom (Alt+End)</translation>
    </message>
    <message>
        <source>전체 선택</source>
        <translation>Select all</translation>
    </message>
    <message>
        <source>전체 선택 (Ctrl+A)</source>
        <translation>Select all (Ctrl+A)</translation>
    </message>
    <message>
        <source>완료 삭제</source>
        <translation>Clear done</translation>
    </message>
    <message>
        <source>완료된 항목 삭제</source>
        <translation>Delete the finished entries</translation>
    </message>
    <message>
        <source>삭제</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>선택 항목 삭제 (Delete)</source>
        <translation>Delete the selected entries (Delete)</translation>
    </message>
    <message>
        <source> 다운로드</source>
        <translation> Download</translation>
    </message>
    <message>
        <source>다운로드 / 일시정지 (Ctrl+S)</source>
        <translation>Download / pause (Ctrl+S)</translation>
    </message>
    <message>
        <source>배너</source>
        <translation>Banner</translation>
    </message>
</context>
</TS>
