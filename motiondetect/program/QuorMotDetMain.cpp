// QuorMotDet: the motion detector of the suite.
#include "motiondetect/MotDetApp.h"

int main(int argc, char** argv) {
  CMotDetApp app;
  return app.Main(argc, argv);
}
