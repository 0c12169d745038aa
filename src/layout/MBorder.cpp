#include "MBorder.h"

#include <Gui.h>

#include <QGroupBox>
#include <QVBoxLayout>

MBorder::MBorder(int32 look, int32 spacing, const char* label, BView* child)
    : fLook(look), fSpacing(spacing), fLabel(label ? label : "")
{
    AddChild(child);
}

QWidget* MBorder::CreateWidget()
{
    auto* box = new QGroupBox(display_text(fLabel));
    box->setFlat(fLook != 0);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(fSpacing, fSpacing, fSpacing, fSpacing);
    for (int32 i = 0; i < CountChildren(); i++)
        layout->addWidget(ChildAt(i)->BuildWidget());
    ApplyConstraint(box);
    return box;
}
