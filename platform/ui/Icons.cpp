// Icons from the resource library, and painting them.
#include "platform/ui/CDC.h"
#include "platform/ui/CWnd.h"
#include "platform/ui/WindowRecord.h"

#include <QPainter>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

using namespace kor::ui;

namespace {

using IconKey = std::pair<HINSTANCE, UINT>;

std::map<IconKey, std::unique_ptr<HICON__>>& SharedIcons()
{
    static std::map<IconKey, std::unique_ptr<HICON__>> icons;
    return icons;
}

std::vector<HDC>& LiveDCs()
{
    static std::vector<HDC> dcs;
    return dcs;
}

QImage ToImage(const kor::IconImage& image)
{
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        return QImage();
    QImage out(image.width, image.height, QImage::Format_ARGB32);
    for (int y = 0; y < image.height; ++y) {
        auto* line = reinterpret_cast<std::uint32_t*>(out.scanLine(y));
        std::copy_n(image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width),
                    image.width, line);
    }
    return out;
}

// The image drawn at size x size: the exact size if there is one, else the nearest
// larger, else the largest.
QImage ImageForSize(HICON icon, int size)
{
    const QImage* larger = nullptr;   // the smallest image larger than size
    const QImage* largest = nullptr;
    for (const QImage& image : icon->images) {
        if (image.width() == size && image.height() == size)
            return image;
        if (image.width() > size && (!larger || image.width() < larger->width()))
            larger = &image;
        if (!largest || image.width() > largest->width())
            largest = &image;
    }
    const QImage* chosen = larger ? larger : largest;
    return chosen ? chosen->scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation) : QImage();
}

} // namespace

namespace kor::ui {

HICON LoadSharedIcon(HINSTANCE module, UINT id)
{
    std::vector<kor::IconImage> images;
    const bool overridden = OverrideIcon(id, images);
    const IconKey key{overridden ? nullptr : module, id};
    auto& icons = SharedIcons();
    if (auto it = icons.find(key); it != icons.end())
        return it->second.get();
    if (!overridden) {
        // As LoadIcon does, the image for the system's icon size alone: the others of the
        // group are never decoded.
        kor::IconImage image;
        if (!kor::LoadIconImage(module, id, GetSystemMetrics(SM_CXICON), image))
            return nullptr;
        images.push_back(std::move(image));
    }
    auto icon = std::make_unique<HICON__>();
    for (const kor::IconImage& image : images) {
        QImage converted = ToImage(image);
        if (!converted.isNull())
            icon->images.push_back(std::move(converted));
    }
    if (icon->images.empty())
        return nullptr;
    HICON handle = icon.get();
    icons.emplace(key, std::move(icon));
    return handle;
}

bool IsLiveIcon(HICON icon)
{
    if (!icon)
        return false;
    for (const auto& entry : SharedIcons())
        if (entry.second.get() == icon)
            return true;
    return false;
}

QIcon ToQIcon(HICON icon)
{
    QIcon out;
    if (!IsLiveIcon(icon))
        return out;
    for (const QImage& image : icon->images)
        out.addPixmap(QPixmap::fromImage(image));
    return out;
}

void ReleaseSharedIcons() { SharedIcons().clear(); }

void ForgetOverriddenIcon(UINT id) { SharedIcons().erase(IconKey{nullptr, id}); }

bool IsLiveDC(HDC dc)
{
    const auto& all = LiveDCs();
    return dc && std::find(all.begin(), all.end(), dc) != all.end();
}

} // namespace kor::ui

HICON LoadIconW(HINSTANCE instance, LPCWSTR name)
{
    // Only icons of a module, by number; the system's stock icons are not offered.
    if (!IS_INTRESOURCE(name))
        return nullptr;
    return LoadSharedIcon(instance, static_cast<UINT>(reinterpret_cast<UINT_PTR>(name)));
}

BOOL DestroyIcon(HICON icon)
{
    // Every icon here is shared and stays until the program ends.
    return IsLiveIcon(icon) ? TRUE : FALSE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon)
{
    if (!IsLiveDC(dc) || !dc->painter || !IsLiveIcon(icon))
        return FALSE;
    const int size = GetSystemMetrics(SM_CXICON);
    const QImage image = ImageForSize(icon, size);
    if (image.isNull())
        return FALSE;
    dc->painter->drawImage(QPoint(x, y), image);
    return TRUE;
}

BOOL CDC::DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

BOOL CDC::DrawIcon(POINT point, HICON hIcon) { return ::DrawIcon(m_hDC, point.x, point.y, hIcon); }

CPaintDC::CPaintDC(CWnd* pWnd)
{
    HWND h = pWnd ? pWnd->m_hWnd : nullptr;
    if (!IsLive(h))
        return;
    m_hWnd = h;
    auto* dc = new HDC__;
    dc->window = h;
    // A painter can only draw on the widget while it handles its paint event.
    if (h->painting && h->widget)
        dc->painter = new QPainter(h->widget.data());
    LiveDCs().push_back(dc);
    m_hDC = dc;
}

CPaintDC::~CPaintDC()
{
    if (!m_hDC)
        return;
    auto& all = LiveDCs();
    all.erase(std::remove(all.begin(), all.end(), m_hDC), all.end());
    delete m_hDC->painter;
    delete m_hDC;
    m_hDC = nullptr;
}
