#pragma once
// A plain X window of one colour on the test X server, made and moved by the
// test through a connection of its own, as another program's window would
// be. Every call returns once the server has done it.

#include <QPoint>
#include <QRect>
#include <QRgb>
#include <QString>

#include <cstdint>
#include <string>

struct xcb_connection_t;

class TestWindow {
public:
    // Mapped at once, with its class (instance, class name) and title set
    // before it appears.
    TestWindow(const QRect& geometry, QRgb colour, const std::string& instance = "tandrel-test",
               const std::string& className = "TandrelTest",
               const std::string& title = "Test window");
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    // Empty when the display answered; else why not.
    const QString& Error() const { return error_; }
    std::uint32_t Id() const { return id_; }
    QRect Geometry() const { return geometry_; }

    void Move(QPoint topLeft);
    void Destroy();

private:
    void Sync();

    xcb_connection_t* c_ = nullptr;
    std::uint32_t id_ = 0;
    QRect geometry_;
    QString error_;
};
