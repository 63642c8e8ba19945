#include "Alignment.h"
#include "OutputFiles.h"
#include "Viewer.h"
#include "ViewerArguments.h"
#include <cstdlib>
#include <ctime>
#include <iostream>

int main(int argc, char** argv) {
  Korvo::ViewerArguments arguments;
  const std::string error =
      Korvo::parseViewerArguments(std::vector<std::string>(argv + 1, argv + argc), arguments);
  if (!error.empty()) {
    std::cerr << "Error: " << error << std::endl;
    std::cerr << Korvo::viewerUsage() << std::endl;
    return 1;
  }
  if (arguments.help) {
    std::cout << Korvo::viewerHelp();
    return 0;
  }
  // Written files go there: a folder that is not one is refused before the window opens.
  if (arguments.outputDirGiven) {
    const std::string problem = Korvo::outputFolderProblem(arguments.outputDir);
    if (!problem.empty()) {
      std::cerr << "Error: --output-dir " << arguments.outputDir << ": " << problem << std::endl;
      return 1;
    }
  }
  // So is a stroke file that cannot be read; whether its strokes lie on the mesh is known
  // once the mesh is read.
  std::vector<Korvo::Stroke> strokes;
  if (!arguments.align.empty()) {
    const std::string problem = Korvo::readStrokes(arguments.align, strokes);
    if (!problem.empty()) {
      std::cerr << "Error: --align " << problem << std::endl;
      return 1;
    }
  }
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  Korvo::Viewer::init(arguments, strokes);
  return 0;
}
