// QuorResp: edits response profiles and runs their actions.
#include "response/dialog/QuorRespApp.h"

int main(int argc, char** argv) {
  CQuorRespApp app;
  return app.Main(argc, argv);
}
