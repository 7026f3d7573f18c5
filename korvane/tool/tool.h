#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tool/errors.h"
#include "tool/point.h"
#include "tool/role.h"

namespace korvane {

// The automation operations the game-screen actions take. Dmsoft implements it; the
// operations no part of the program calls are declared all the same.
class Tool {
public:
    virtual ~Tool() = default;

    virtual Result<std::int32_t> BindWindow(std::int32_t hwnd, const std::string& display,
                                            const std::string& mouse, const std::string& keypad,
                                            std::int32_t mode) = 0;
    virtual Status Capture(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                           const std::string& file) = 0;
    virtual std::int32_t FindFatherWindow(std::int32_t hwnd) = 0;
    virtual std::vector<Point> FindPicEx(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                         std::int32_t y2, const std::string& picture,
                                         const std::string& delta, double sim, std::int32_t dir) = 0;
    virtual std::vector<Point> FindStrEx(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                         std::int32_t y2, const std::string& text,
                                         const std::string& color, double sim) = 0;
    virtual std::int32_t FindWindowLevel(std::int32_t hwnd) = 0;
    virtual std::int32_t GetHwnd() = 0;
    virtual Role& GetRole() = 0;
    virtual Result<std::int32_t> GetWindow(std::int32_t hwnd, std::int32_t flag) = 0;
    virtual bool IsPicExist(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2,
                            const std::string& picture, double sim) = 0;
    virtual Status KeyDown(std::int32_t code) = 0;
    virtual Status KeyDownChar(const std::string& key) = 0;
    virtual Status KeyInput(const std::string& text) = 0;
    virtual Status KeyUp(std::int32_t code) = 0;
    virtual Status KeyUpChar(const std::string& key) = 0;
    virtual Status LeftDown() = 0;
    virtual Status LeftUp() = 0;
    virtual Status MouseLeftClick() = 0;
    virtual Status MouseLeftDoubleClick() = 0;
    virtual Status MouseMoveTo(std::int32_t x, std::int32_t y) = 0;
    virtual Status MoveAndLeftClick(std::int32_t x, std::int32_t y) = 0;
    virtual void MoveAndLeftDoubleClick(std::int32_t x, std::int32_t y) = 0;
    virtual Status MoveR(std::int32_t dx, std::int32_t dy) = 0;
    virtual Result<std::string> Ocr(std::int32_t x1, std::int32_t y1, std::int32_t x2,
                                    std::int32_t y2, const std::string& color, double sim) = 0;
    virtual Result<std::int32_t> SendString(std::int32_t hwnd, const std::string& text) = 0;
    virtual Status SetDict(std::int32_t slot, const std::string& file) = 0;
    virtual void SetHwnd(std::int32_t hwnd) = 0;
    virtual std::int32_t SetWindowState(std::int32_t hwnd, std::int32_t flag) = 0;
    virtual Result<std::int32_t> UnBindWindow() = 0;
    virtual Status UseDict(std::int32_t slot) = 0;
};

}  // namespace korvane
