// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Fixed values of the program that are not user settings.
namespace Config {
// inline constexpr gives every file that includes this header the same single definition, with no
// separate source file.
inline constexpr const char *ProductName = "Tunemill";
inline constexpr const char *SupportAddress = "support@tunemill.example";
inline constexpr const char *MakerPage = "https://www.tunemill.example/";

// Scrambles the stored list of sample files.
inline constexpr const char *SampleListKey = "marigold";

// Settings branch: application and section.
inline constexpr const char *SettingsApplication = "Quenlor";
// Together with SettingsApplication this forms the branch that settings are stored under. Changing
// either one points to a different branch, so choices stored before would not be found.
inline constexpr const char *SettingsSection = "Tunemill";
// Folder below the user's configuration folder that holds one file per application.
inline constexpr const char *SettingsRoot = "ProgramSettings";

// Where each routine's error box says the failure happened.
namespace Location {
// Every text here ends in a blank, and a handler decodes these texts with QString::fromLatin1, so
// they should keep to plain ASCII characters.
inline constexpr const char *FormLoad = "in Sondrel2021/08/31.Form1.Form_Load ";
inline constexpr const char *PushButton1Click = "in Sondrel2021/08/31.Form1.PushButton1_Click ";
inline constexpr const char *PushButton2Click = "in Sondrel2021/08/31.Form1.PushButton2_Click ";
inline constexpr const char *PushButton3Click = "in Sondrel2021/08/31.Form1.PushButton3_Click ";
inline constexpr const char *PushButton4Click = "in Sondrel2021/08/31.Form1.PushButton4_Click ";
inline constexpr const char *PushButton5Click = "in Sondrel2021/08/31.Form1.PushButton5_Click ";
inline constexpr const char *PushButton7Click = "in Sondrel2021/08/31.Form1.PushButton7_Click ";
inline constexpr const char *Option1Click = "in Sondrel2021/08/31.Form1.Option1_Click ";
inline constexpr const char *Option2Click = "in Sondrel2021/08/31.Form1.Option2_Click ";
inline constexpr const char *Option3Click = "in Sondrel2021/08/31.Form1.Option3_Click ";
inline constexpr const char *Option4Click = "in Sondrel2021/08/31.Form1.Option4_Click ";
inline constexpr const char *Combo1Change = "in Sondrel2021/08/31.Form1.Combo1_Change ";
inline constexpr const char *Combo1Click = "in Sondrel2021/08/31.Form1.Combo1_Click ";
inline constexpr const char *Text1Change = "in Sondrel2021/08/31.Form1.Text1_Change ";
inline constexpr const char *ListView1OLEDragOver = "in Sondrel2021/08/31.Form1.ListView1_OLEDragOver ";
inline constexpr const char *ListView1OLEDragDrop = "in Sondrel2021/08/31.Form1.ListView1_OLEDragDrop ";
inline constexpr const char *ListView1KeyDown = "in Sondrel2021/08/31.Form1.ListView1_KeyDown ";
inline constexpr const char *ListView1DblClick = "in Sondrel2021/08/31.Form1.ListView1_DblClick ";
inline constexpr const char *ListView1ItemClick = "in Sondrel2021/08/31.Form1.ListView1_ItemClick ";
inline constexpr const char *ListView1MouseDown = "in Sondrel2021/08/31.Form1.ListView1_MouseDown ";
inline constexpr const char *ListView1MouseMove = "in Sondrel2021/08/31.Form1.ListView1_MouseMove ";
inline constexpr const char *ListView1MouseUp = "in Sondrel2021/08/31.Form1.ListView1_MouseUp ";
// The identifiers onButtonHover and onHoverReset differ from the routine names in their texts,
// ButtonHover and HoverReset.
inline constexpr const char *onButtonHover = "in Sondrel2021/08/31.Form1.ButtonHover ";
inline constexpr const char *onHoverReset = "in Sondrel2021/08/31.Form1.HoverReset ";
// This is the only entry that names a routine outside Form1.
inline constexpr const char *CollectSubFolders = "in Pellary2021/08/31.AddFolder.GetSubDirectories2016 ";
}
}
