// About window of the hosts: a picture as background, the product icon, a
// bold heading and version line, the ownership notice and OK.

#include <LibVEKGUI/CAboutDlg.h>

#include <algorithm>

#include <vekdata/VEKDataTools.h>

#include "foundation/VEKCommon.h"
#include "foundation/Widgets.h"

using LibVEKData::CVEKDataTools;

namespace LibVEKGUI {

namespace {

// Init places the widgets at fixed pixel positions that assume this size: the text column starts
// at 92 and is 247 wide, so it ends at 339, inside the 350. Change the size and the positions
// together.
const int WINDOW_WIDTH = 350;
const int WINDOW_HEIGHT = 230;
const int ICON_SIZE = 48;

// The description names only a weight, so family and size still come from the theme. GTK keeps its
// own copy, which is why it can be freed here.
void SetBold(GtkWidget* widget)
{
    PangoFontDescription* bold = pango_font_description_from_string("Bold");
    gtk_widget_modify_font(widget, bold);
    pango_font_description_free(bold);
}

// The size request is what gives the text its width to wrap at. An underscore in the text marks a
// mnemonic, and a literal one has to be doubled.
GtkWidget* NewWrappedLabel(const std::string& text, int width, int height)
{
    GtkWidget* label = gtk_label_new_with_mnemonic(text.c_str());
    gtk_widget_set_size_request(label, width, height);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD);
    return label;
}

// The height a wrapped label's text takes at its width, in its font.
int TextHeight(GtkWidget* label, int width)
{
    gtk_widget_ensure_style(label);
    PangoLayout* layout = gtk_widget_create_pango_layout(label, gtk_label_get_text(GTK_LABEL(label)));
    pango_layout_set_width(layout, width * PANGO_SCALE);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    int height = 0;
    pango_layout_get_pixel_size(layout, NULL, &height);
    g_object_unref(layout);
    return height;
}

// The places the window is designed with hold for the theme's font; a larger
// one pushes what stands below a text down by what the text grew, and the
// window grows with it (its size is a minimum).
void MakeRoomForTexts(GtkWidget* fixed, GtkWidget* heading, GtkWidget* version, GtkWidget* notice, GtkWidget* ok)
{
    // The heading is centred in its 55 pixels above the version line at 90: a
    // text of up to 25 pixels ends above it; each pixel more moves it down.
    const int headingGrowth = std::max(0, TextHeight(heading, 247) - 25);
    gtk_widget_set_size_request(heading, 247, 55 + headingGrowth);
    int shift = headingGrowth;
    gtk_fixed_move(GTK_FIXED(fixed), version, 92, 90 + shift);
    // the version line may reach 3 pixels into the notice's first blank row, as it is designed to
    GtkRequisition versionSize;
    gtk_widget_size_request(version, &versionSize);
    shift += std::max(0, versionSize.height - 18);
    const int noticeHeight = std::max(70, TextHeight(notice, 247));
    gtk_widget_set_size_request(notice, 247, noticeHeight);
    gtk_fixed_move(GTK_FIXED(fixed), notice, 92, 105 + shift);
    shift += noticeHeight - 70;
    gtk_fixed_move(GTK_FIXED(fixed), ok, 246, 190 + shift);
}

} // namespace

// Sets only the pointers. The notice, the fallback icon path and the default texts are filled in
// by the other constructor.
CAboutDlg::CAboutDlg()
    : m_IconPixbuf(NULL), m_Fixed(NULL), m_HeadingLabel(NULL), m_VersionLabel(NULL), m_NoticeLabel(NULL),
      m_OKButton(NULL), m_IconImage(NULL), m_BackgroundImage(NULL)
{
}

CAboutDlg::CAboutDlg(const std::string& heading, const std::string& productName, const std::string& iconPath,
                     const std::string& version)
    : m_Heading(heading), m_ProductName(productName), m_IconPath(iconPath), m_Version(version), m_IconPixbuf(NULL),
      m_Fixed(NULL), m_HeadingLabel(NULL), m_VersionLabel(NULL), m_NoticeLabel(NULL), m_OKButton(NULL),
      m_IconImage(NULL), m_BackgroundImage(NULL)
{
    // One text per line: each line is translated on its own.
    m_Notice = std::string(Translate("Copyright (C) VEK Project. All rights reserved.")) + "\n" +
        Translate("This program is protected by copyright law.");
    m_DefaultIconPath = DEFAULT_APP_ICON;
    if (m_Heading.empty())
        m_Heading = Translate("About Dialog");
    if (m_ProductName.empty())
        m_ProductName = Translate("VEK");
    if (m_Version.empty())
        m_Version = "1.0";
}

CAboutDlg::~CAboutDlg()
{
    // The window goes first because its OK button carries this object as callback data.
    DestoryWindow();
    if (m_IconPixbuf != NULL)
        g_object_unref(m_IconPixbuf);
}

int CAboutDlg::Init()
{
    m_Title = std::string(Translate("About ")) + m_ProductName;
    m_Window = NewTopLevel(m_Title, GTK_WIN_POS_CENTER_ON_PARENT, WINDOW_WIDTH, WINDOW_HEIGHT, false);

    const bool haveIcon = CVEKDataTools::FileExist(m_IconPath) == 1;
    const std::string& iconFile = haveIcon ? m_IconPath : m_DefaultIconPath;
    GError* error = NULL;
    if (!gtk_window_set_icon_from_file(GTK_WINDOW(m_Window), iconFile.c_str(), &error))
        g_clear_error(&error);

    m_Fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(m_Window), m_Fixed);
    m_IconImage = gtk_image_new();

    // Put first, so everything put later is drawn over it. A missing picture
    // stays empty rather than showing GTK's broken-image sign.
    m_BackgroundPath = std::string(IMAGE_DIR) + "About_BG.png";
    if (CVEKDataTools::FileExist(m_BackgroundPath) == 1)
        m_BackgroundImage = gtk_image_new_from_file(m_BackgroundPath.c_str());
    else
        m_BackgroundImage = gtk_image_new();
    gtk_widget_set_size_request(m_BackgroundImage, WINDOW_WIDTH, WINDOW_HEIGHT);
    gtk_fixed_put(GTK_FIXED(m_Fixed), m_BackgroundImage, 0, 0);

    m_VersionText = std::string(Translate("Version ")) + m_Version;

    if (m_IconPixbuf != NULL)
        g_object_unref(m_IconPixbuf);
    m_IconPixbuf = gdk_pixbuf_new_from_file_at_size(iconFile.c_str(), ICON_SIZE, ICON_SIZE, &error);
    g_clear_error(&error);

    m_HeadingLabel = NewWrappedLabel(m_Heading, 247, 55);
    SetBold(m_HeadingLabel);
    gtk_fixed_put(GTK_FIXED(m_Fixed), m_HeadingLabel, 92, 50);

    m_VersionLabel = gtk_label_new_with_mnemonic(m_VersionText.c_str());
    SetBold(m_VersionLabel);
    gtk_fixed_put(GTK_FIXED(m_Fixed), m_VersionLabel, 92, 90);

    m_NoticeLabel = NewWrappedLabel(m_Notice, 247, 70);
    gtk_fixed_put(GTK_FIXED(m_Fixed), m_NoticeLabel, 92, 105);

    if (m_IconPixbuf != NULL)
        gtk_image_set_from_pixbuf(GTK_IMAGE(m_IconImage), m_IconPixbuf);
    gtk_fixed_put(GTK_FIXED(m_Fixed), m_IconImage, 28, 69);

    m_OKButton = NewButton(Translate("OK"), DIALOG_BUTTON_WIDTH, DIALOG_BUTTON_HEIGHT, G_CALLBACK(ClickOKBtn), this);
    gtk_fixed_put(GTK_FIXED(m_Fixed), m_OKButton, 246, 190);
    SetDefaultButton(m_Window, m_OKButton);
    CloseOnEscape(m_Window, NULL);
    MakeRoomForTexts(m_Fixed, m_HeadingLabel, m_VersionLabel, m_NoticeLabel, m_OKButton);

    m_IsInitialized = true;
    return 0;
}

// A static function, as GTK callbacks carry no object; data is the this pointer given to NewButton
// in Init.
int CAboutDlg::ClickOKBtn(GtkWidget*, void* data)
{
    ForwardSignal<CAboutDlg>("CAboutDlg::OKBtn click", data, [](CAboutDlg* self) { self->Close(); });
    return 0;
}

} // namespace LibVEKGUI
