/*
  Replaces juce_graphics/image_formats/juce_PNGLoader.cpp in builds that have
  no libpng (see cmake/VendrelJucePatches.cmake): the PNG format exists, but
  recognises no data, decodes nothing and writes nothing.
*/

namespace juce
{

PNGImageFormat::PNGImageFormat()    {}
PNGImageFormat::~PNGImageFormat()   {}

String PNGImageFormat::getFormatName()                                  { return "PNG"; }
bool PNGImageFormat::usesFileExtension (const File& f)                  { return f.hasFileExtension ("png"); }
bool PNGImageFormat::canUnderstand (InputStream&)                       { return false; }
Image PNGImageFormat::decodeImage (InputStream&)                        { return {}; }
bool PNGImageFormat::writeImageToStream (const Image&, OutputStream&)   { return false; }

} // namespace juce
