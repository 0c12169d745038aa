// A window with the views the replay finds by name, as the editor names
// them, for running the replay without the editor.
#pragma once

#include <Control.h>
#include <View.h>
#include <Window.h>

#include <QTabWidget>

#include <string>

namespace test {

class TabsView : public BView {
public:
    explicit TabsView(const char* name) : BView(name) {}

protected:
    QWidget* CreateWidget() override { return new QTabWidget; }
};

// The named views (texts, tab groups, every panel's fields) in one root.
inline BView* replay_views()
{
    auto* root = new BView("root");
    const char* const texts[] = {"Position", "Path", "Name"};
    for (const char* name : texts) {
        auto* text = new BStringView("");
        text->SetName(name);
        root->AddChild(text);
    }
    root->AddChild(new TabsView("Left tabs"));
    root->AddChild(new TabsView("Right tabs"));
    const char* const panels[] = {"Tags", "Attributes", "Left Form", "Right Form"};
    const char* const fields[] = {"Title", "Artist", "Album", "Year", "Comment"};
    for (const char* panel : panels) {
        for (const char* field : fields) {
            auto* control = new BTextControl("", "");
            control->SetAccessibleName((std::string(panel) + " " + field).c_str());
            root->AddChild(control);
        }
    }
    return root;
}

} // namespace test
