.pragma library

// A picture's box in the message list: the larger side is held to maxSide, neither side of the
// box falls below minSide, and a small picture keeps its size centred in its box. A scaled
// side is rounded to whole pixels, and keeps at least one so that a thin picture still shows.
var maxSide = 406
var minSide = 150

function fit(width, height) {
    var larger = Math.max(width, height)
    if (larger >= maxSide) {
        var scale = maxSide / larger
        if (width > height) {
            var scaledHeight = Math.max(1, Math.round(height * scale))
            return { boxWidth: maxSide, boxHeight: scaledHeight > minSide ? scaledHeight : minSide,
                     width: maxSide, height: scaledHeight }
        }
        var scaledWidth = Math.max(1, Math.round(width * scale))
        return { boxWidth: scaledWidth > minSide ? scaledWidth : minSide, boxHeight: maxSide,
                 width: scaledWidth, height: maxSide }
    }
    return { boxWidth: width > minSide ? width : minSide, boxHeight: height > minSide ? height : minSide,
             width: width, height: height }
}
