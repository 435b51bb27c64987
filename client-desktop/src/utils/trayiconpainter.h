#pragma once

#include <QPainter>

class QPixmap;

// Draws the unread-message badge onto a copy of the tray icon: a red ellipse in the bottom-right
// corner with the count in it. Made for one drawing: painting ends when the object goes.
class TrayIconPainter {
public:
    explicit TrayIconPainter(QPixmap* pixmap);
    TrayIconPainter(const TrayIconPainter&) = delete;
    TrayIconPainter& operator=(const TrayIconPainter&) = delete;

    // Ratios are shares of the icon's size, kept within 0..1.
    void setTextSizeRatio(float ratio);
    void setCounterWidthRatio(float ratio);
    void setCounterHeightRatio(float ratio);
    // Nothing for 0; the absolute value up to 99, then the infinity sign.
    void setNotificationCount(int count);

private:
    void setFontPointSize();

    QPainter painter_;
    int width_ = 0;
    int height_ = 0;
    float textSizeRatio_ = 0.33f;
    float counterWidthRatio_ = 0.66f;
    float counterHeightRatio_ = 0.6f;
};
