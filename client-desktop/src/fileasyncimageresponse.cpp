#include "fileasyncimageresponse.h"

#include "registry.h"
#include "repositories/ifilerepository.h"

void FileAsyncImageResponse::makeRequest() {
    if (id() == 0) {
        setFinishedWithError(errorText(QStringLiteral("failed to make request for invalid id")));
        return;
    }
    onGuiThread([request = request()] {
        auto* files = Registry::objectAs<IFileRepository>();
        if (!files) {
            request.finishWithError(QStringLiteral("file repository is unavailable now"));
        } else if (request.isCanceled()) {
            request.finishWithError(QStringLiteral("request has been canceled"));
        } else {
            files->requestFileThumbnail(request.id, request.answer);
        }
    });
}
