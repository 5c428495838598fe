#include "quick/texture_update.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSGTexture>

#include <array>
#include <optional>

namespace {

// What an upload changes of OpenGL's state, which Qt Quick's renderer keeps track of itself: put
// back as it was once the upload is done.
class UploadState {
public:
    explicit UploadState(QOpenGLFunctions &gl) : gl_(gl) {
        gl_.glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
        for (size_t i = 0; i < UNPACK.size(); ++i) gl_.glGetIntegerv(UNPACK[i], &unpack_[i]);
    }
    ~UploadState() {
        gl_.glBindTexture(GL_TEXTURE_2D, GLuint(texture_));
        for (size_t i = 0; i < UNPACK.size(); ++i) gl_.glPixelStorei(UNPACK[i], unpack_[i]);
    }
    UploadState(const UploadState &) = delete;
    UploadState &operator=(const UploadState &) = delete;

private:
    static constexpr std::array<GLenum, 4> UNPACK = {GL_UNPACK_ROW_LENGTH, GL_UNPACK_SKIP_PIXELS,
                                                     GL_UNPACK_SKIP_ROWS, GL_UNPACK_ALIGNMENT};
    QOpenGLFunctions &gl_;
    GLint texture_ = 0;
    std::array<GLint, UNPACK.size()> unpack_{};
};

// A region of many rectangles goes up as its bounding rectangle: each upload has its cost.
constexpr int MAX_RECTS = 8;

// How OpenGL reads the pixels of an image of `format`, where it reads them as they are.
struct ClientFormat {
    GLenum format = 0, type = 0;
};

std::optional<ClientFormat> client_format(QImage::Format format) {
    switch (format) {
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
        case QImage::Format_ARGB32_Premultiplied:
            // 32-bit words 0xAARRGGBB.
            return ClientFormat{GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
        default:
            return std::nullopt;
    }
}

}  // namespace

bool update_texture_in_place(QSGTexture &texture, const QImage &image, const QRegion &changed,
                             const PictureLock &lock) {
    const auto *native = texture.nativeInterface<QNativeInterface::QSGOpenGLTexture>();
    QOpenGLContext *context = QOpenGLContext::currentContext();
    const std::optional<ClientFormat> client = client_format(image.format());
    if (!native || native->nativeTexture() == 0 || !context || context->isOpenGLES() || !client ||
        texture.textureSize() != image.size() || image.bytesPerLine() % 4)
        return false;
    QOpenGLFunctions &gl = *context->functions();
    const UploadState restored(gl);
    gl.glBindTexture(GL_TEXTURE_2D, native->nativeTexture());
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(image.bytesPerLine() / 4));
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    const QRegion within = changed & image.rect();
    const QRegion uploaded = within.rectCount() > MAX_RECTS ? QRegion(within.boundingRect()) : within;
    const auto held = lock.hold();
    for (const QRect &area : uploaded) {
        gl.glPixelStorei(GL_UNPACK_SKIP_PIXELS, area.x());
        gl.glPixelStorei(GL_UNPACK_SKIP_ROWS, area.y());
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, area.x(), area.y(), area.width(), area.height(), client->format,
                           client->type, image.constBits());
    }
    return true;
}
