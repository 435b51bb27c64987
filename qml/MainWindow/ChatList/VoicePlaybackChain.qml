import QtQuick 2.12
import com.desktop.project 1.0
import com.desktop.project.models 1.0

// Plays a run of voice messages from one side through: when one ends by itself, the next row,
// if it is a voice message of the same direction, starts. One per workspace.
QtObject {
    id: root

    property var presenter: null
    property var model: null
    property bool isPlayingVoiceMessage: false

    function play(messageId, voiceUrl) {
        if (presenter)
            presenter.playVoiceMessage(messageId, voiceUrl)
    }

    function rowValue(row, role) {
        return model.data(model.index(row, 0), role)
    }

    function stateChanged(modelIndex, state) {
        if (state === VoiceMessageEntry.Playing || state === VoiceMessageEntry.Paused) {
            isPlayingVoiceMessage = true
            return
        }
        var wasPlaying = isPlayingVoiceMessage
        isPlayingVoiceMessage = false
        if (!wasPlaying || state !== VoiceMessageEntry.Stopped || !model)
            return
        var next = modelIndex + 1
        if (next < 0 || next >= model.rowCount())
            return
        if (rowValue(next, ChatMessageModel.Type) !== MessageEntry.Voice
                || rowValue(next, ChatMessageModel.Direction) !== rowValue(modelIndex, ChatMessageModel.Direction))
            return
        var content = rowValue(next, ChatMessageModel.Content)
        play(rowValue(next, ChatMessageModel.Identificator), content ? content.voiceUrl : "")
    }
}
