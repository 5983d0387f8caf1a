#include "platform/ui/DialogTemplate.h"

#include <QBuffer>
#include <QByteArray>
#include <QDialog>
#include <QUiLoader>
#include <QWidget>

#include "platform/ui/Resources.h"
#include "platform/ui/Wnd.h"

namespace platform {
namespace {

// The root of a loaded dialog: what QDialog would do by itself on Escape, Return's default
// button and accept/reject connections goes to the window object as a command instead, so the
// dialog's handlers decide (OnOK, OnCancel, a mapped IDCANCEL).
class HostDialog : public QDialog {
 public:
  explicit HostDialog(QWidget* parent) : QDialog(parent) {}

  void accept() override { Route(IDOK); }
  void reject() override { Route(IDCANCEL); }

 private:
  void Route(int id) {
    if (Wnd* wnd = Wnd::FromWidget(this); wnd && wnd->GetSafeHwnd()) {
      wnd->SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
    } else {
      QDialog::done(id == IDOK ? Accepted : Rejected);
    }
  }
};

class TemplateLoader : public QUiLoader {
 public:
  QWidget* Load(const QByteArray& bytes, TemplateRoot root, QWidget* parent, std::string* error) {
    m_root = root;
    m_rootMade = false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QWidget* widget = load(&buffer, parent);
    if (!widget && error) *error = errorString().toStdString();
    return widget;
  }

 protected:
  QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
    if (m_rootMade) return QUiLoader::createWidget(className, parent, name);
    // The first widget of a template is its root.
    m_rootMade = true;
    QWidget* root = m_root == TemplateRoot::Dialog ? new HostDialog(parent) : new QWidget(parent);
    root->setObjectName(name);
    return root;
  }

 private:
  TemplateRoot m_root = TemplateRoot::Dialog;
  bool m_rootMade = false;
};

}  // namespace

QWidget* LoadDialogTemplate(UINT id, TemplateRoot root, QWidget* parent, std::string* error) {
  QByteArray bytes;
  const std::string relative = "dialog/" + std::to_string(id) + ".ui";
  if (!ReadResource(relative, &bytes)) {
    if (error) *error = "no dialog template " + std::to_string(id) + " in the resources of \"" + ResourceProgram() + "\"";
    return nullptr;
  }
  // Kept for the process: QUiLoader looks up its plugin paths once.
  static TemplateLoader* loader = new TemplateLoader;
  std::string why;
  QWidget* widget = loader->Load(bytes, root, parent, &why);
  if (!widget && error) *error = "dialog template " + std::to_string(id) + ": " + why;
  return widget;
}

QWidget* CreateHostDialog(QWidget* parent) { return new HostDialog(parent); }

}  // namespace platform
